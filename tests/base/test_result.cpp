/*
 * Checks Result and Status, and the VTRY macro that hands a failure up to the caller. SSteps has a
 * function for each pairing of what VTRY is given and what the function around it returns, with
 * counters that show how far each got. The static_asserts settle at compile time which conversions
 * exist, and the tests then follow values and reasons through them at run time.
 */
#include "Result.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <type_traits>

// Only a failure makes a Result: an OK Status is neither a value nor an error, so it does not
// convert, explicitly or not.
static_assert(!std::is_constructible_v<Result<int>, Status>);
static_assert(!std::is_convertible_v<Status, Result<int>>);
static_assert(!std::is_constructible_v<Result<std::string>, Status>);
// Failure converts to both types, which is what lets VTRY pass a reason from a Status to a Result
// or the other way.
static_assert(std::is_convertible_v<Status::Failure, Result<int>>);
static_assert(std::is_convertible_v<Status::Failure, Status>);

namespace {

// Each step counts its calls, so a test sees that VTRY evaluates once and stops at a failure.
struct SSteps {
    // nCalls counts the steps tried; nAfter changes only if the code behind a VTRY was reached.
    int nCalls = 0;
    int nAfter = 0;

    Status Check(bool bOk) {
        ++nCalls;
        return bOk ? Status::Ok() : Status::Fail("disk full");
    }
    Result<int> Count(bool bOk) {
        ++nCalls;
        return bOk ? Result<int>(42) : Result<int>::Fail("no such job");
    }

    Status StatusFromStatus(bool bOk) {
        VTRY(Check(bOk));
        ++nAfter;
        return Status::Ok();
    }
    Status StatusFromResult(bool bOk) {
        // With a Result, VTRY is also an expression that yields the value, here 42.
        const int n = VTRY(Count(bOk));
        nAfter += n;
        return Status::Ok();
    }
    Result<std::string> ResultFromStatus(bool bOk) {
        VTRY(Check(bOk));
        ++nAfter;
        return std::string("done");
    }
    Result<std::string> ResultFromResult(bool bOk) {
        const int nFirst = VTRY(Count(bOk));
        // VTRY works inside a larger expression too: 42 + 42 gives "count 84".
        return "count " + std::to_string(nFirst + VTRY(Count(true)));
    }
};

} // namespace

TEST(Result, VtryPassesSuccessOnAndReturnsAFailureWithItsReason) {
    {
        // Separate objects, so the counts of the good run do not mix with those of the failing
        // one.
        SSteps ok, bad;
        EXPECT_TRUE(ok.StatusFromStatus(true).IsOk());
        EXPECT_EQ(ok.nAfter, 1);
        const Status failed = bad.StatusFromStatus(false);
        EXPECT_FALSE(failed.IsOk());
        EXPECT_EQ(failed.Error(), "disk full");
        // One call means VTRY evaluated its argument once, not again to fetch the reason.
        EXPECT_EQ(bad.nCalls, 1);
        EXPECT_EQ(bad.nAfter, 0);
    }
    {
        SSteps ok, bad;
        EXPECT_TRUE(ok.StatusFromResult(true).IsOk());
        EXPECT_EQ(ok.nAfter, 42);
        const Status failed = bad.StatusFromResult(false);
        // The reason crosses from a Result<int> to a Status unchanged.
        EXPECT_EQ(failed.Error(), "no such job");
        EXPECT_EQ(bad.nAfter, 0);
    }
    {
        SSteps ok, bad;
        const Result<std::string> done = ok.ResultFromStatus(true);
        ASSERT_TRUE(done.IsOk());
        EXPECT_EQ(*done, "done");
        const Result<std::string> failed = bad.ResultFromStatus(false);
        EXPECT_FALSE(failed.IsOk());
        EXPECT_EQ(failed.Error(), "disk full");
        EXPECT_EQ(bad.nAfter, 0);
    }
    {
        SSteps ok, bad;
        const Result<std::string> counted = ok.ResultFromResult(true);
        ASSERT_TRUE(counted.IsOk());
        EXPECT_EQ(*counted, "count 84");
        EXPECT_EQ(ok.nCalls, 2);
        const Result<std::string> failed = bad.ResultFromResult(false);
        EXPECT_FALSE(failed.IsOk());
        EXPECT_EQ(failed.Error(), "no such job");
        EXPECT_EQ(bad.nCalls, 1) << "the second step runs after a failed first";
    }
}

TEST(Result, VtryMovesAValueThatCannotBeCopied) {
    // Fails through Status::Fail although it returns a Result; that compiles because a failure
    // converts where a Status does not.
    const auto Open = [](bool bOk) -> Result<std::unique_ptr<int>> {
        if (!bOk)
            return Status::Fail("cannot open spool/0001.prn: No such file or directory");
        return std::make_unique<int>(7);
    };
    const auto Read = [&](bool bOk) -> Result<int> {
        // A unique_ptr can only be moved, so this line would not compile if VTRY copied the value
        // out.
        std::unique_ptr<int> pValue = VTRY(Open(bOk));
        return *pValue + 1;
    };
    const Result<int> read = Read(true);
    ASSERT_TRUE(read.IsOk());
    EXPECT_EQ(*read, 8);
    EXPECT_EQ(Read(false).Error(), "cannot open spool/0001.prn: No such file or directory");
}

TEST(Result, AFailureIsAFailureEvenWithoutAReason) {
    // An empty reason still fails: success is only ever a value or Status::Ok().
    const Result<int> empty = Result<int>::Fail("");
    EXPECT_FALSE(empty.IsOk());
    // VTRY returns from the function around it, so it needs a lambda that returns a Status; in the
    // test body itself there would be nowhere to return one.
    const Status passed = [&]() -> Status {
        VTRY(Result<int>::Fail(""));
        return Status::Ok();
    }();
    EXPECT_FALSE(passed.IsOk());
    EXPECT_TRUE(Status::Ok().IsOk());
    EXPECT_TRUE(Result<int>(0).IsOk()) << "a zero value is a value";
}
