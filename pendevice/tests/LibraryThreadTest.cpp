// Library threads: bounded waits that forget a thread once it has ended.
#include "../LibraryThread.h"

#include <gtest/gtest.h>


namespace {

TEST(LibraryThread, WaitsAreBoundedAndForgetAnEndedThread) {
    qb::Handle release(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    qb::Handle begun(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    LibraryThread thread;
    const HANDLE event = release.get(), begunEvent = begun.get();
    ASSERT_TRUE(thread.Start([event, begunEvent] {
        SetEvent(begunEvent);
        WaitForSingleObject(event, 10000);
    }));
    // A wait before the body began would cancel the thread instead.
    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(begunEvent, 60000));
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
