#pragma once
// CMqttOutbox: what waits to go to the broker, bounded however long the broker stays away. A
// retained message is the topic's latest state, so a newer one replaces it; passing messages
// (events, runs) are kept up to a bound, and beyond it the oldest goes, one of QoS 0 first.
// Not locked: its owner (the MQTT client) guards it.
#include <cstddef>
#include <list>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

struct SMqttMessage {
    std::string strTopic;
    std::string payload; // empty and retained: the topic's retained message is removed
    int nQos = 0;
    bool bRetain = false;
};

class CMqttOutbox {
public:
    explicit CMqttOutbox(std::size_t nMaxPassing) : m_nMaxPassing(nMaxPassing) {}

    // False when a passing message had to go to make room.
    bool Push(SMqttMessage message);
    // Sent but never confirmed when the connection went: back in front, in their order; a
    // retained one only while nothing newer waits for its topic.
    void Requeue(std::vector<SMqttMessage> messages);
    std::optional<SMqttMessage> Pop();

    std::size_t Size() const { return m_queue.size(); }
    std::size_t RetainedCount() const { return m_retained.size(); }
    bool Empty() const { return m_queue.empty(); }

private:
    using Iterator = std::list<SMqttMessage>::iterator;
    void DropOldestPassing();

    std::size_t m_nMaxPassing;
    std::size_t m_nPassing = 0;
    std::list<SMqttMessage> m_queue;
    std::unordered_map<std::string, Iterator> m_retained; // by topic
};
