// Library threads: bounded waits that forget a thread once it has ended.
#include "../LibraryThread.h"

#include <gtest/gtest.h>


namespace {

TEST(LibraryThread, WaitsAreBoundedAndForgetAnEndedThread) {
    qb::Handle release(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    LibraryThread thread;
    const HANDLE event = release.get();
    ASSERT_TRUE(thread.Start([event] { WaitForSingleObject(event, 10000); }));
    const ULONGLONG start = GetTickCount64();
    EXPECT_FALSE(thread.WaitEnded(200));
    EXPECT_LT(GetTickCount64() - start, 5000u);
    EXPECT_FALSE(thread.Ended());
    EXPECT_TRUE(thread.Started());
    SetEvent(event);
    EXPECT_TRUE(thread.WaitEnded(10000));
    EXPECT_FALSE(thread.Started()) << "forgotten once ended";
    EXPECT_TRUE(thread.Ended());
}

}  // namespace
