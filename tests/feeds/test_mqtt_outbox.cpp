// The MQTT outbox: bounded however long the broker stays away, the latest state of every
// retained topic kept, events in their order.
#include <gtest/gtest.h>

#include "MqttOutbox.h"

namespace {

SMqttMessage Event(const std::string& strPayload, int nQos = 0) {
    return {"p/events", strPayload, nQos, false};
}
SMqttMessage State(const std::string& strTopic, const std::string& strPayload) {
    return {strTopic, strPayload, 1, true};
}

std::vector<std::string> Drain(CMqttOutbox& box) {
    std::vector<std::string> out;
    while (auto m = box.Pop())
        out.push_back(m->strTopic + "=" + m->payload);
    return out;
}

} // namespace

TEST(MqttOutbox, ARetainedTopicKeepsOnlyItsLatestStateBehindTheNewsBeforeIt) {
    CMqttOutbox box(10);
    box.Push(State("p/status", "idle"));
    box.Push(Event("e1"));
    box.Push(State("p/jobs/1", "ready"));
    box.Push(State("p/status", "printing"));
    box.Push(State("p/jobs/1", "")); // the job left: its topic is cleared, not published
    EXPECT_EQ(box.RetainedCount(), 2u);
    EXPECT_EQ(Drain(box), (std::vector<std::string>{"p/events=e1", "p/status=printing", "p/jobs/1="}));
    EXPECT_EQ(box.RetainedCount(), 0u);
}

TEST(MqttOutbox, BeyondItsBoundTheOldestEventGoesQosZeroFirstAndRetainedStateNever) {
    CMqttOutbox box(3);
    EXPECT_TRUE(box.Push(Event("run1", 1)));
    EXPECT_TRUE(box.Push(Event("e1")));
    EXPECT_TRUE(box.Push(State("p/status", "s")));
    EXPECT_TRUE(box.Push(Event("e2")));
    EXPECT_FALSE(box.Push(Event("e3"))); // e1 goes, the run message stays
    EXPECT_FALSE(box.Push(Event("run2", 1)));
    EXPECT_FALSE(box.Push(Event("run3", 1)));
    EXPECT_FALSE(box.Push(Event("run4", 1))); // no QoS 0 left: the oldest run goes
    EXPECT_EQ(Drain(box),
              (std::vector<std::string>{"p/status=s", "p/events=run2", "p/events=run3", "p/events=run4"}));
}

TEST(MqttOutbox, UnconfirmedMessagesGoFirstAgainUnlessNewerStateWaits) {
    CMqttOutbox box(2);
    box.Push(State("p/status", "new"));
    box.Push(Event("e3"));
    box.Requeue({State("p/status", "old"), State("p/jobs/2", "ready"), Event("run1", 1), Event("e2")});
    // The old status is not sent over the newer one; the bound holds for what came back too.
    EXPECT_EQ(Drain(box),
              (std::vector<std::string>{"p/jobs/2=ready", "p/events=run1", "p/status=new", "p/events=e3"}));
}
