// Parse of pen and key reports, the command responses and the event ring.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "../DeviceOpen.h"
#include "../EventRing.h"
#include "../ReaderThreads.h"

namespace {
// A 512-byte report: kind 2 at byte 2, status at byte 3, then x, y and pressure as little-endian
// pairs. A pressure of -2 becomes FE FF.
std::vector<unsigned char> PenReport(int status, int x = 100, int y = 200, int pressure = 50) {
  std::vector<unsigned char> r(512, 0);
  r[2] = 2;
  r[3] = static_cast<unsigned char>(status);
  r[4] = x & 0xFF, r[5] = (x >> 8) & 0xFF, r[6] = y & 0xFF, r[7] = (y >> 8) & 0xFF;
  r[8] = pressure & 0xFF, r[9] = (pressure >> 8) & 0xFF;
  return r;
}

// Padding the head to 7 bytes puts the payload at byte 7, where the parser copies from, so head
// bytes 5 and 6 are never copied.
std::vector<unsigned char> Response(std::vector<unsigned char> head, const std::string& payload) {
  head.resize(7, 0);
  head.insert(head.end(), payload.begin(), payload.end());
  head.resize(512, 0);
  return head;
}

std::string Serial() {
  const DeviceInfo info = DeviceInfoSnapshot();
  // strnlen, because a 64-character serial fills the field with no terminator.
  return std::string(info.serial, strnlen(info.serial, sizeof info.serial));
}

// The pen state persists across calls, so each case ends with the pen lifted and the next case
// starts from the same state. Status 3 gives a type-0 record and leaves the state as it is, so
// status 2 after it still yields PenUp.
TEST(ParseInputReport, PenStatusSequencesDriveThePenState) {
  struct Case {
    std::vector<int> statuses;
    std::vector<int> states;  // -1: a type-0 record
  } cases[] = {
      {{2, 1, 1, 1, 2, 0}, {PenHover, PenDown, PenDraw, PenDraw, PenUp, PenAway}},
      {{1, 0}, {PenDown, PenUp}},
      {{0}, {PenAway}},
      {{1, 3, 2}, {PenDown, -1, PenUp}},
  };
  for (const Case& c : cases) {
    for (size_t i = 0; i < c.statuses.size(); ++i) {
      RawPenRecord record{};
      ASSERT_TRUE(ParseInputReport(&record, PenReport(c.statuses[i]).data()));
      if (c.states[i] < 0) {
        EXPECT_EQ(record.type, 0) << "status " << c.statuses[i];
      } else {
        EXPECT_EQ(record.type, 1);
        EXPECT_EQ(record.state, c.states[i]) << "case starting " << c.statuses[0] << ", report " << i;
      }
    }
  }
}

TEST(ParseInputReport, PenFieldsAreLittleEndianWithSignedPressure) {
  RawPenRecord record{};
  // x comes back as 0xFEDC unchanged, while the bytes FE FF come back as pressure -2 through the
  // int16 cast.
  ASSERT_TRUE(ParseInputReport(&record, PenReport(2, 0xFEDC, 0x1234, -2).data()));
  EXPECT_EQ(record.x, 0xFEDC);
  EXPECT_EQ(record.y, 0x1234);
  EXPECT_EQ(record.pressure, -2);
}

TEST(ParseInputReport, KeyReportsAndOtherKinds) {
  std::vector<unsigned char> key(512, 0);
  // A zero byte 3 leaves type 0 and a nonzero byte 3 sets type 2. Kind 3 later is neither a key
  // nor a pen report.
  key[2] = 1, key[3] = 0, key[4] = 4, key[5] = 9;
  RawPenRecord record{};
  ASSERT_TRUE(ParseInputReport(&record, key.data()));
  EXPECT_EQ(record.type, 0);
  EXPECT_EQ(record.physicalKey, 4);
  EXPECT_EQ(record.virtualKey, 9);

  key[3] = 1, key[4] = 0;
  record = RawPenRecord{};
  ASSERT_TRUE(ParseInputReport(&record, key.data()));
  EXPECT_EQ(record.type, 2);
  EXPECT_EQ(record.physicalKey, 0);
  EXPECT_EQ(record.virtualKey, 9);

  key[2] = 3;
  EXPECT_FALSE(ParseInputReport(&record, key.data()));
}

// The second serial is shorter than the first, so stale bytes would show. A response is dropped
// only when both marker bytes differ from 0xFE.
TEST(CommandResponse, SerialIsClearedInFullBeforeEachCopy) {
  HandleCommandResponse(Response({0xFE, 0xFE, 0x03, 0x00, 0x05, 'x', 'y'}, "ABCDE").data());
  EXPECT_EQ(Serial(), "ABCDE");
  HandleCommandResponse(Response({0xFE, 0xFE, 0x03, 0x00, 0x03}, "XYZ").data());
  EXPECT_EQ(Serial(), "XYZ");
  const std::string longest(64, 'S');
  HandleCommandResponse(Response({0xFE, 0xFE, 0x03, 0x00, 64}, longest).data());
  EXPECT_EQ(Serial(), longest);
  HandleCommandResponse(Response({0x01, 0xFE, 0x03, 0x00, 0x02}, "OK").data());
  EXPECT_EQ(Serial(), "OK") << "one 0xFE marker is enough";
  // A length of 0 stores an empty serial, after which the device is expected to count as closed.
  HandleCommandResponse(Response({0xFE, 0xFE, 0x03, 0x00, 0x00}, "").data());
  EXPECT_FALSE(IsDeviceOpen()) << "an empty serial closes";
}

TEST(CommandResponse, MalformedResponsesAreDropped) {
  HandleCommandResponse(Response({0xFE, 0xFE, 0x03, 0x00, 0x04}, "GOOD").data());
  // Dropped in turn: no marker at all, a length of 65 over the 64 limit, and the unknown code 7.
  HandleCommandResponse(Response({0x01, 0x02, 0x03, 0x00, 0x03}, "BAD").data());
  HandleCommandResponse(Response({0xFE, 0xFE, 0x03, 0x00, 65}, std::string(65, 'L')).data());
  HandleCommandResponse(Response({0xFE, 0xFE, 0x07, 0x00, 0x03}, "BAD").data());
  EXPECT_EQ(Serial(), "GOOD");

  // Clears the device information first, so a maxX of 0 shows that the six-byte response was
  // ignored.
  ResetDeviceInfo();
  const std::string info("\x2A\x3E\x80\x27\x10\x1F\xFF", 7);  // code 42, 16000 x 10000, 8191
  HandleCommandResponse(Response({0xFE, 0xFE, 0x05, 0x00, 0x06}, info.substr(0, 6)).data());
  EXPECT_EQ(DeviceInfoSnapshot().maxX, 0) << "six bytes of device information are too short";
  HandleCommandResponse(Response({0xFE, 0xFE, 0x61, 0x00, 0x07}, info).data());
  const DeviceInfo stored = DeviceInfoSnapshot();
  EXPECT_EQ(stored.infoCode, 42);
  EXPECT_EQ(stored.maxX, 16000);
  EXPECT_EQ(stored.maxY, 10000);
  // The pressure levels are the stored two-byte value plus one.
  EXPECT_EQ(stored.pressureLevels, 8192);
  EXPECT_STREQ(stored.version, "1.0.73");
  EXPECT_STREQ(stored.vendor, "QTRN");
  EXPECT_EQ(stored.reserved1, 0);
}

// After 4090 pushes and a take, six more pushes reach the end of the slots and wrap. One more push
// then lands in slot 0.
TEST(EventRing, WrapDeliversTheTailThenTheHead) {
  EventRing ring;
  ring.Reset();
  std::vector<RawPenRecord> batch;
  RawPenRecord record{};
  for (int i = 0; i < 4090; ++i) ring.Push(record);
  ring.TakeBatch(batch);
  ASSERT_EQ(batch.size(), 4090u);
  for (int i = 0; i < 6; ++i) {  // slots 4090 to 4095; the last wraps the write index to 0
    record.x = 4090 + i;
    ring.Push(record);
  }
  record.x = 0;
  ring.TakeBatch(batch);
  ASSERT_EQ(batch.size(), 6u);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(batch[i].x, 4090 + i);
  ring.TakeBatch(batch);
  EXPECT_TRUE(batch.empty());
  record.x = 7;
  ring.Push(record);
  ring.TakeBatch(batch);
  ASSERT_EQ(batch.size(), 1u);
  EXPECT_EQ(batch[0].x, 7);
}

// 4099 pushes with no take in between. Only the three records past the last wrap are expected, the
// first with x 4096.
TEST(EventRing, WritersPastTheReaderLoseTheOldest) {
  EventRing ring;
  ring.Reset();
  std::vector<RawPenRecord> batch;
  RawPenRecord record{};
  for (int i = 0; i < 4096 + 3; ++i) {
    record.x = i;
    ring.Push(record);
  }
  ring.TakeBatch(batch);
  ASSERT_EQ(batch.size(), 3u);
  EXPECT_EQ(batch[0].x, 4096);
}

// Bytes compare as unsigned, so 0xE9 sorts after 'z'. A prefix sorts first, and equal paths are
// not less.
TEST(CompareDevicePath, UnsignedBytesAndPrefixFirst) {
  hid_device_info a{}, b{};
  auto less = [&](const char* x, const char* y) {
    a.path = const_cast<char*>(x);
    b.path = const_cast<char*>(y);
    return CompareDevicePath(&a, &b);
  };
  EXPECT_TRUE(less("abc", "abd"));
  EXPECT_TRUE(less("ab", "abc"));
  EXPECT_FALSE(less("abc", "ab"));
  EXPECT_FALSE(less("abc", "abc"));
  EXPECT_TRUE(less("z", "\xE9"));
}
}  // namespace
