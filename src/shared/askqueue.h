#pragma once
// Questions that a line handler must not ask while it runs (nothing would be read from the socket
// while the question is open): they wait here and are asked one at a time from the event loop,
// once the handler has returned.
#include <QObject>
#include <QTimer>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <limits>
#include <string>
#include <unordered_set>
#include <utility>

// A cap on what a server or peer can fill: the refusal beyond it is said once, until there is
// room again.
class CapNotice
{
public:
    // Whether one more fits beside count; if not, say() runs for the first refusal since the last
    // time there was room.
    template <class Say> bool Room(std::size_t count, std::size_t cap, Say &&say)
    {
        if (count < cap) {
            m_told = false;
            return true;
        }
        if (!std::exchange(m_told, true))
            say();
        return false;
    }

private:
    bool m_told = false;
};

template <class Item> class AskQueue
{
public:
    using Ask = std::function<bool(const Item &)>;        // asks; true: go ahead
    using Act = std::function<void(const Item &)>;        // what a yes does
    using Fail = std::function<void(const std::string &)>; // what went wrong meanwhile
    using Key = std::function<std::string(const Item &)>;  // items of one key are one question

    // The questions are asked on context's event loop (none once it is gone). Offer merges items
    // by key and keeps at most cap waiting.
    AskQueue(QObject *context, Ask ask, Act act, Fail fail, Key key = {},
             std::size_t cap = std::numeric_limits<std::size_t>::max())
        : m_context(context), m_ask(std::move(ask)), m_act(std::move(act)), m_fail(std::move(fail)),
          m_key(std::move(key)), m_cap(cap)
    {
    }

    // What waits, the item being asked included (it leaves once answered). Read only: items enter
    // by Push or Offer.
    std::deque<Item> Items;

    // Queues item, unless one of its key waits or is being asked (the two are merged) or the cap
    // is reached; beyond the cap the item is dropped and full() runs for the first drop only, until
    // there is room again. True when queued. The cost does not grow with what waits.
    template <class Full> bool Offer(Item item, Full &&full)
    {
        if (m_key && m_keys.count(m_key(item)))
            return false;
        if (!m_capNotice.Room(Items.size(), m_cap, std::forward<Full>(full)))
            return false;
        Push(std::move(item));
        return true;
    }

    // Queues item; the first of a burst has the queue asked once the caller has returned.
    void Push(Item item)
    {
        if (m_key)
            m_keys.insert(m_key(item));
        Items.push_back(std::move(item));
        if (Items.size() == 1)
            Schedule();
    }

private:
    // A question or its action that fails is said and dropped; the questions after it are still
    // asked.
    void Schedule()
    {
        QTimer::singleShot(0, m_context, [this] {
            try {
                Run();
                return;
            } catch (const std::exception &e) {
                m_fail(e.what());
            } catch (...) {
                m_fail("unknown error");
            }
            if (!Items.empty())
                Schedule();
        });
    }

    void PopFront()
    {
        if (Items.empty())
            return;
        if (m_key)
            if (const auto key = m_keys.find(m_key(Items.front())); key != m_keys.end())
                m_keys.erase(key);
        Items.pop_front();
    }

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
            bool yes = false;
            try {
                yes = m_ask(item);
            } catch (...) {
                PopFront();
                throw;
            }
            PopFront();
            if (yes)
                m_act(item);
        }
    }

    QObject *m_context;
    Ask m_ask;
    Act m_act;
    Fail m_fail;
    Key m_key;
    std::size_t m_cap;
    std::unordered_multiset<std::string> m_keys; // the keys of Items
    CapNotice m_capNotice;
    bool m_asking = false;
};
