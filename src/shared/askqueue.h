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

    // What waits, the item being asked included (it leaves once answered).
    std::deque<Item> Items;

    // Queues item; the first of a burst has the queue asked on context's event loop.
    void Push(Item item, QObject *context, Ask ask, Act act, Fail fail)
    {
        Items.push_back(std::move(item));
        if (Items.size() != 1)
            return;
        QTimer::singleShot(0, context, [this, ask = std::move(ask), act = std::move(act), fail = std::move(fail)] {
            try {
                Run(ask, act);
            } catch (const std::exception &e) {
                fail(e.what());
            } catch (...) {
            }
        });
    }

private:
    // A question's own event loop may come back here: the running call goes on with the queue, so
    // only one question shows at a time.
    void Run(const Ask &ask, const Act &act)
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
            const bool yes = ask(item);
            if (!Items.empty())
                Items.pop_front();
            if (yes)
                act(item);
        }
    }

    bool m_asking = false;
};
