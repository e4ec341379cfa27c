/*
 * Keeps both kinds of message in one list in sending order, with a map from topic to list position
 * for the retained ones. This relies on list iterators staying valid while other elements come and
 * go. Whatever adds or removes a message must update the map or m_nPassing with it.
 */
#include "MqttOutbox.h"

bool CMqttOutbox::Push(SMqttMessage message) {
    if (message.bRetain) {
        // The newest state goes where the newest news goes: after what came before it.
        if (const auto it = m_retained.find(message.strTopic); it != m_retained.end())
            m_queue.erase(it->second);
        const std::string strTopic = message.strTopic;
        m_queue.push_back(std::move(message));
        m_retained[strTopic] = std::prev(m_queue.end());
        return true;
    }
    bool bKeptAll = true;
    if (m_nPassing >= m_nMaxPassing) {
        DropOldestPassing();
        bKeptAll = false;
    }
    m_queue.push_back(std::move(message));
    ++m_nPassing;
    return bKeptAll;
}

// With a QoS 1 message in front of two of QoS 0, the first QoS 0 one goes; without any, the oldest
// QoS 1.
void CMqttOutbox::DropOldestPassing() {
    Iterator oldest = m_queue.end();
    for (Iterator it = m_queue.begin(); it != m_queue.end(); ++it) {
        if (it->bRetain)
            continue;
        if (oldest == m_queue.end())
            oldest = it;
        if (it->nQos == 0) {
            oldest = it;
            break;
        }
    }
    if (oldest == m_queue.end())
        return;
    m_queue.erase(oldest);
    --m_nPassing;
}

void CMqttOutbox::Requeue(std::vector<SMqttMessage> messages) {
    // Walked backwards because each goes to the very front: A, B ends up as A, B. For a topic sent
    // twice, the later state wins.
    for (auto it = messages.rbegin(); it != messages.rend(); ++it) {
        if (it->bRetain) {
            if (m_retained.count(it->strTopic))
                continue;
            m_queue.push_front(std::move(*it));
            m_retained[m_queue.front().strTopic] = m_queue.begin();
        } else {
            m_queue.push_front(std::move(*it));
            ++m_nPassing;
        }
    }
    while (m_nPassing > m_nMaxPassing)
        DropOldestPassing();
}

std::optional<SMqttMessage> CMqttOutbox::Pop() {
    if (m_queue.empty())
        return std::nullopt;
    SMqttMessage message = std::move(m_queue.front());
    m_queue.pop_front();
    // A leftover entry would make the next Push for this topic erase a dead iterator.
    if (message.bRetain)
        m_retained.erase(message.strTopic);
    else
        --m_nPassing;
    return message;
}
