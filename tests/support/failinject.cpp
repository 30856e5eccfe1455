/*
 * Runs the fault-injection loop: each pass arms one statement number on ATr, runs the save, then
 * disarms the fault before any check, rethrow or return.
 */
#include "failinject.h"

#include <gtest/gtest.h>

#include <exception>

int FailEachStatement(TIBTransaction &ATr, const std::function<void()> &ASave,
                      const std::function<void(int N)> &AAfterFailure, int AMax)
{
    for (int n = 1; n <= AMax; ++n) {
        ATr.SetFailAtStatement(n);
        std::exception_ptr error;
        try {
            ASave();
        } catch (...) {
            error = std::current_exception();
        }
        const bool fired = ATr.FailFired();
        // Disarmed before the rethrow or return below, so no pass leaves a fault armed for later
        // work on ATr.
        ATr.SetFailAtStatement(0);
        if (!fired) {
            // An exception with no fault fired is a real error of the plain save and reaches the
            // test.
            if (error)
                std::rethrow_exception(error);
            EXPECT_FALSE(ATr.InTransaction()) << "the save left its transaction open";
            return ATr.StatementsRun();
        }
        EXPECT_FALSE(ATr.InTransaction()) << "statement " << n << " failed and the transaction stayed open";
        AAfterFailure(n);
        // A fatal failure inside AAfterFailure ends the loop with -1.
        if (::testing::Test::HasFatalFailure())
            return -1;
    }
    ADD_FAILURE() << "the save ran more than " << AMax << " statements";
    return -1;
}
