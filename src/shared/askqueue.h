#pragma once
// Questions that a line handler must not ask while it runs (nothing would be read from the socket
// while the question is open): they wait here and are asked one at a time from the event loop,
// once the handler has returned.
#include <QObject>
#include <QTimer>
#include <deque>
#include <exception>
#include <functional>
#include <string>

template <class Item> class AskQueue
{
public:
    using Ask = std::function<bool(const Item &)>;        // asks; true: go ahead
    using Act = std::function<void(const Item &)>;        // what a yes does
    using Fail = std::function<void(const std::string &)>; // what went wrong meanwhile

    // The questions are asked on context's event loop (none once it is gone).
    AskQueue(QObject *context, Ask ask, Act act, Fail fail)
        : m_context(context), m_ask(std::move(ask)), m_act(std::move(act)), m_fail(std::move(fail))
    {
    }

    // What waits, the item being asked included (it leaves once answered).
    std::deque<Item> Items;

    // Queues item; the first of a burst has the queue asked once the caller has returned.
    void Push(Item item)
    {
        Items.push_back(std::move(item));
        if (Items.size() != 1)
            return;
        QTimer::singleShot(0, m_context, [this] {
            try {
                Run();
            } catch (const std::exception &e) {
                m_fail(e.what());
            } catch (...) {
            }
        });
    }

private:
    // A question's own event loop may come back here: the running call goes on with the queue, so
    // only one question shows at a time.
    void Run()
    {
        if (m_asking)
            return;
        m_asking = true;
        struct Reset
        {
            bool &flag;
            ~Reset() { flag = false; }
        } reset{m_asking};
        while (!Items.empty()) {
            const Item item = Items.front();
            const bool yes = m_ask(item);
            if (!Items.empty())
                Items.pop_front();
            if (yes)
                m_act(item);
        }
    }

    QObject *m_context;
    Ask m_ask;
    Act m_act;
    Fail m_fail;
    bool m_asking = false;
};
