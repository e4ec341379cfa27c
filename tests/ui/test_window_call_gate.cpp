// The window-call gate: a worker's call runs on the owner thread while the worker waits; the
// owner's own call runs at once; a closed gate releases every waiting worker and runs nothing
// more, not even a call that was already queued when it closed.
#include <QCoreApplication>
#include <QThread>
#include <atomic>
#include <chrono>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <ostream>
#include <thread>
#include <utility>
#include <vector>

#include "WindowCallGate.h"

namespace {

// Who makes the call: a worker, the owner thread itself, or a worker whose fn makes a second
// call from the owner thread.
enum class ECaller { Worker, Owner, Nested };
// When the gate closes: not at all, before the call, while the worker waits for its queued
// call (closed, or destroyed with its window), or while its call runs.
enum class EClose { Never, Before, WhileWaiting, DestroyedWhileWaiting, DuringTheCall };

struct SCase {
    const char* pszName;
    ECaller caller;
    EClose close;
    bool bReturns;
    int nRuns; // the nested case counts both calls
};

const SCase kCases[] = {
    {"FromAWorker", ECaller::Worker, EClose::Never, true, 1},
    {"OnTheOwnerThread", ECaller::Owner, EClose::Never, true, 1},
    {"FromInsideACall", ECaller::Nested, EClose::Never, true, 2},
    {"WorkerAfterClose", ECaller::Worker, EClose::Before, false, 0},
    {"OwnerAfterClose", ECaller::Owner, EClose::Before, false, 0},
    {"NestedAfterClose", ECaller::Nested, EClose::Before, false, 0},
    {"WorkerWaitingWhenClosed", ECaller::Worker, EClose::WhileWaiting, false, 0},
    {"WorkerWaitingWhenDestroyed", ECaller::Worker, EClose::DestroyedWhileWaiting, false, 0},
    // A call that has begun is seen through: the worker learns it ran, and only after it has.
    {"ClosedWhileTheCallRuns", ECaller::Worker, EClose::DuringTheCall, true, 1},
};

void PrintTo(const SCase& c, std::ostream* pOut) {
    *pOut << c.pszName;
}

// Runs an action when a queued call reaches the context, before the call itself is delivered.
// The context gets no other event; the event is not read, as a worker wrote it and only the
// gate orders that before the window thread in a way ThreadSanitizer sees.
class CCallArrival : public QObject {
public:
    std::function<void()> fnAction;

protected:
    bool eventFilter(QObject*, QEvent*) override {
        if (fnAction)
            std::exchange(fnAction, {})();
        return false;
    }
};

// The owner's event loop turns until done() holds; a gate that deadlocks hangs here.
template <class Done> void PumpUntil(Done done) {
    while (!done()) {
        QCoreApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

class WindowCallGate : public ::testing::TestWithParam<SCase> {
protected:
    void SetUp() override { m_context.installEventFilter(&m_arrival); }

    QObject m_context; // the window: it lives on the test's main thread, the owner thread
    CCallArrival m_arrival;
    std::unique_ptr<CWindowCallGate> m_pGate = std::make_unique<CWindowCallGate>(&m_context);
};

TEST_P(WindowCallGate, RunsOnTheOwnerThreadOrNotAtAll) {
    const SCase& c = GetParam();
    QThread* pOwner = QThread::currentThread();
    CWindowCallGate* pGate = m_pGate.get();
    int nRuns = 0; // the calls run on the owner thread only, so no lock
    bool bOffOwner = false;
    auto fnRun = [&] {
        ++nRuns;
        bOffOwner |= QThread::currentThread() != pOwner;
    };
    bool bInnerReturned = false;
    std::function<void()> fn = fnRun;
    if (c.caller == ECaller::Nested) {
        // The inner call runs there and then, before it returns.
        fn = [&] {
            fnRun();
            bInnerReturned = pGate->Call(fnRun) && nRuns == 2;
        };
    }
    if (c.close == EClose::Before)
        pGate->Close();
    bool bCallEnded = false;
    if (c.close == EClose::DuringTheCall) {
        fn = [&] {
            fnRun();
            pGate->Close();
            bCallEnded = true;
        };
    }

    bool bReturned = false;
    if (c.caller == ECaller::Owner) {
        bReturned = pGate->Call(fn);
    } else {
        std::atomic<int> nResult{-1};
        std::thread worker;
        if (c.close == EClose::WhileWaiting || c.close == EClose::DestroyedWhileWaiting) {
            // The worker is let go while its call is still queued.
            m_arrival.fnAction = [&] {
                if (c.close == EClose::WhileWaiting)
                    pGate->Close();
                else
                    m_pGate.reset();
                worker.join();
            };
        }
        worker = std::thread([&] {
            const bool bResult = pGate->Call(fn);
            EXPECT_TRUE(!bResult || c.close != EClose::DuringTheCall || bCallEnded)
                << "the worker came back while its call still ran";
            nResult = bResult ? 1 : 0;
        });
        PumpUntil([&] { return nResult != -1; });
        if (worker.joinable())
            worker.join();
        // A call still queued when the gate closed is delivered now and must run nothing.
        QCoreApplication::processEvents();
        bReturned = nResult == 1;
        EXPECT_FALSE(m_arrival.fnAction) << "the worker's call never reached the owner";
    }

    EXPECT_EQ(bReturned, c.bReturns);
    EXPECT_EQ(nRuns, c.nRuns);
    EXPECT_FALSE(bOffOwner);
    EXPECT_EQ(bInnerReturned, c.caller == ECaller::Nested && c.bReturns);
}

INSTANTIATE_TEST_SUITE_P(Cases, WindowCallGate, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<SCase>& info) { return info.param.pszName; });

// Many workers call again and again while the owner serves them; Close lets every one of them
// go, each call that said true ran exactly once, and nothing runs after Close.
TEST(WindowCallGateWorkers, CloseReleasesThemAllAndEveryTrueCallRanOnce) {
    QObject context;
    CWindowCallGate gate(&context);
    constexpr int kWorkers = 8;
    constexpr int kRunsBeforeClose = 400;
    int nRuns = 0; // owner thread only
    std::atomic<int> nTrue{0};
    std::atomic<int> nDone{0};
    std::vector<std::thread> workers;
    for (int i = 0; i < kWorkers; ++i) {
        workers.emplace_back([&] {
            while (gate.Call([&] { ++nRuns; }))
                ++nTrue;
            ++nDone;
        });
    }
    PumpUntil([&] { return nRuns >= kRunsBeforeClose; });
    gate.Close();
    const int nRunsAtClose = nRuns;
    // The workers come back without the owner serving them.
    for (std::thread& t : workers)
        t.join();
    QCoreApplication::processEvents();
    EXPECT_EQ(nDone, kWorkers);
    EXPECT_EQ(nRuns, nRunsAtClose);
    EXPECT_EQ(nTrue, nRuns);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
