// hidapi's functions over a simulated tablet driven by the script that the
// environment variable HIDSIM_SCRIPT names (format in README.md).
#include <windows.h>

#include <dbt.h>
#include <hidapi.h>

#include "win_raii.h"

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "SimScript.h"

// The handle callers get back: its interface position picks the read queue and decides whether
// writes get answers, and nonBlocking is the flag hid_set_nonblocking sets.
struct hid_device_ {
  int position;
  bool nonBlocking = false;
};

namespace {
using hidsim::Script;
using hidsim::ScriptReport;

// Read as three vendor/product pairs, entries 2*i and 2*i+1 for the index i that ModelIndex gives;
// used only where the script leaves an id at -1.
constexpr uint16_t kBuildIds[6] = {ZQ_DEVICE_IDS};

int64_t NowMicros() {
  // Queried once, on the first call; the static initialiser runs exactly once even with several
  // threads.
  static const int64_t frequency = [] {
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    return f.QuadPart;
  }();
  LARGE_INTEGER counter;
  QueryPerformanceCounter(&counter);
  // Whole seconds and remainder are scaled apart so counter * 1000000 cannot overflow; e.g.
  // frequency 10000000 and counter 25000003 give 2 * 1000000 + 5000003 * 1000000 / 10000000 =
  // 2500000.
  return counter.QuadPart / frequency * 1000000 + counter.QuadPart % frequency * 1000000 / frequency;
}

// A report waiting in one interface's queue; Read hands it out only once the clock reaches
// dueMicros, and Enqueue keeps each queue sorted by that time.
struct Pending {
  int64_t dueMicros;
  std::vector<uint8_t> bytes;
};

// One device shared by the whole process: every hid_* function below goes through Get(), and the
// methods lock mutex_ around the queues, stream and unplug state that reader, writer and notice
// threads share.
class Tablet {
 public:
  // Built on first use, which is when the script is read, whichever hid_* function comes first.
  static Tablet& Get() {
    static Tablet tablet;
    return tablet;
  }

  // Builds a fresh list with one entry per interface position; a zero vendor or product id matches
  // any. Gives null for an invalid script, no model, a tablet that has not arrived yet, or ids
  // that differ.
  hid_device_info* Enumerate(unsigned short vendorId, unsigned short productId) {
    std::lock_guard<std::mutex> lock(mutex_);
    Log("enumerate %04x %04x", vendorId, productId);
    if (!valid_ || script_.model < 0) return nullptr;
    // Only the first enumeration with arriveMs set starts the delayed arrival thread; until that
    // thread sets arrived_, this and later calls see no tablet.
    if (script_.arriveMs >= 0 && !arrivalStarted_) {
      arrivalStarted_ = true;
      SendNoticeOnceWindowed(DBT_DEVICEARRIVAL, static_cast<DWORD>(script_.arriveMs));
    }
    if (script_.arriveMs >= 0 && !arrived_) return nullptr;
    if ((vendorId && vendorId != VendorId()) || (productId && productId != ProductId())) return nullptr;
    // Returned in reverse path order: the caller has to sort.
    hid_device_info* head = nullptr;
    for (int position = 0; position < InterfaceCount(); ++position) {
      // Entries and their strings come from calloc and the dup functions so that
      // hid_free_enumeration can release each with free.
      auto* info = static_cast<hid_device_info*>(calloc(1, sizeof(hid_device_info)));
      info->path = _strdup(Path(position).c_str());
      info->vendor_id = static_cast<unsigned short>(VendorId());
      info->product_id = static_cast<unsigned short>(ProductId());
      info->serial_number = _wcsdup(L"");
      info->manufacturer_string = _wcsdup(L"Simulated");
      info->product_string = _wcsdup(L"Simulated tablet");
      info->usage_page = 0xFF00;
      info->usage = 1;
      info->interface_number = position;
      info->next = head;
      head = info;
    }
    return head;
  }

  // Matches the path against each position's generated path; the script's failOpen position and
  // any path that matches none give null.
  hid_device* Open(const char* path) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (int position = 0; valid_ && script_.model >= 0 && position < InterfaceCount(); ++position) {
      if (Path(position) != path) continue;
      if (position == script_.failOpen) {
        Log("open-failed %d", position);
        return nullptr;
      }
      Log("open %d %s", position, path);
      // Reopening drops replies and reports left over from the previous handle and clears an
      // earlier unplug.
      queues_[position].clear();
      unplugged_ = false;
      // Opening the data interface resets stream, hold and unplug state so the stream can be
      // scheduled again; without startAtOpen, Write starts it when command 0x02 is answered.
      if (position == DataPosition()) {
        streamScheduled_ = false;
        heldFrom_ = 0;
        unplugAt_ = 0;
        if (script_.startAtOpen) ScheduleStream(NowMicros());
      }
      // The caller owns the handle and gives it back through hid_close.
      return new hid_device{position};
    }
    Log("open-failed %s", path);
    return nullptr;
  }

  // Only logs and frees the handle; reports still queued for its position stay until the next Open
  // of that position clears them.
  void Close(hid_device* device) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      Log("close %d", device->position);
    }
    delete device;
  }

  // Writes that do not begin FE FE <code> succeed and do nothing. For a command code, scripted
  // failures are used up first, each returning -1; after that, answers are queued only when
  // written to the command interface, due after the code's delay.
  int Write(hid_device* device, const unsigned char* data, size_t length) {
    std::lock_guard<std::mutex> lock(mutex_);
    const int64_t now = NowMicros();
    Log("write %d %lld %s", device->position, static_cast<long long>(now), Hex(data, length).c_str());
    if (unplugged_) return -1;
    if (length < 3 || data[0] != 0xFE || data[1] != 0xFE) return static_cast<int>(length);
    const int code = data[2];
    auto fails = script_.writeFails.find(code);
    // A count of -1 never reaches 0, so every write of that code fails; a positive count fails
    // that many writes, e.g. 2 fails the next two, then answers flow.
    if (fails != script_.writeFails.end() && fails->second != 0) {
      if (fails->second > 0) --fails->second;
      return -1;
    }
    auto answers = script_.answers.find(code);
    if (answers != script_.answers.end() && device->position == CommandPosition()) {
      // operator[] yields 0 for a code with no scripted delay, so its answers are due at once.
      const int64_t due = now + static_cast<int64_t>(script_.answerDelayMs[code] * 1000);
      for (const auto& bytes : answers->second) Enqueue(CommandPosition(), due, bytes);
      // ScheduleStream ignores repeats, so only the first 0x02 request after Open starts the
      // stream, beginning at the time its answer is due.
      if (code == 0x02 && !script_.startAtOpen) ScheduleStream(due);
    }
    return static_cast<int>(length);
  }

  // Loops under the lock until a report in this device's queue is due, the unplug time passes or
  // the deadline comes; returns the byte count, -1 once unplugged, or 0 on timeout. A negative
  // timeout waits with no deadline unless the handle is non-blocking.
  int Read(hid_device* device, unsigned char* data, size_t length, int milliseconds) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (device->nonBlocking && milliseconds < 0) milliseconds = 0;
    const int64_t deadline = milliseconds < 0 ? INT64_MAX : NowMicros() + milliseconds * 1000LL;
    for (;;) {
      // Checked on each pass, so a released hold schedules the rest of the stream without any
      // write.
      ReleaseHoldIfSet();
      const int64_t now = NowMicros();
      // An Unplug entry takes effect only when some Read sees its time has come; from then on
      // every Read and Write fails until Open clears it.
      if (unplugAt_ > 0 && now >= unplugAt_) {
        unplugAt_ = 0;
        unplugged_ = true;
        Log("unplug");
        SendNoticeOnceWindowed(DBT_DEVICEREMOVECOMPLETE, 0);
      }
      if (unplugged_) {
        Log("read-failed %d", device->position);
        return -1;
      }
      std::deque<Pending>& queue = queues_[device->position];
      if (!queue.empty() && queue.front().dueMicros <= now) {
        const std::vector<uint8_t> bytes = std::move(queue.front().bytes);
        queue.pop_front();
        // A report longer than the buffer is cut to fit; the rest is dropped, not kept for the
        // next read.
        const size_t n = std::min(length, bytes.size());
        std::memcpy(data, bytes.data(), n);
        Log("read %d %lld %s", device->position, static_cast<long long>(now), Hex(bytes.data(), n).c_str());
        return static_cast<int>(n);
      }
      if (now >= deadline) return 0;
      int64_t wake = deadline;
      if (!queue.empty()) wake = std::min(wake, queue.front().dueMicros);
      if (unplugAt_ > 0) wake = std::min(wake, unplugAt_);
      if (heldFrom_ > 0) wake = std::min(wake, now + 10000);  // looks for the release every 10 ms
      // Sleeps until the earliest event that could change the outcome, at least 50 microseconds;
      // Enqueue and ScheduleFrom notify to wake it sooner.
      changed_.wait_for(lock, std::chrono::microseconds(std::max<int64_t>(wake - now, 50)));
    }
  }

  // False only after the constructor could not read or parse a named script.
  bool Valid() const { return valid_; }

 private:
  // What the system sends on a USB device's arrival or removal: a device-interface
  // broadcast to the pen library's hot-plug window, when this process has one.
  static constexpr int kNoticeWindowWaitMs = 20000;

  // A notice of a tablet plugged in (after `delayMs`) or pulled while the library's
  // window thread is still making its window goes out once the window is there.
  // The thread keeps this module loaded.
  struct Notice {
    Tablet* tablet;
    WPARAM event;
    // Slept before anything else; removals pass 0.
    DWORD delayMs;
    HMODULE module;
  };

  // Hands a heap copy of the notice to a detached thread. If the module reference or the thread
  // cannot be had, the notice is dropped and any reference taken is released. Callers hold mutex_;
  // the thread takes that lock only after its sleep.
  void SendNoticeOnceWindowed(WPARAM event, DWORD delayMs) {
    auto* notice = new Notice{this, event, delayMs, nullptr};
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, reinterpret_cast<LPCWSTR>(&OwnWindow),
                            &notice->module)) {
      delete notice;
      return;
    }
    HANDLE thread = CreateThread(nullptr, 0, NoticeThread, notice, 0, nullptr);
    if (thread) {
      CloseHandle(thread);
    } else {
      FreeLibrary(notice->module);
      delete notice;
    }
  }

  static DWORD WINAPI NoticeThread(void* parameter) {
    // Copies the notice and frees the heap one at once, since the creator kept no pointer to it.
    const Notice notice = *static_cast<Notice*>(parameter);
    delete static_cast<Notice*>(parameter);
    Sleep(notice.delayMs);
    if (notice.event == DBT_DEVICEARRIVAL) {
      std::lock_guard<std::mutex> lock(notice.tablet->mutex_);
      notice.tablet->arrived_ = true;
      notice.tablet->Log("arrive");
    }
    // Polls every 10 ms, at most kNoticeWindowWaitMs / 10 = 2000 times; the notice then goes out,
    // or is logged as no-window, whether or not the window appeared.
    for (int i = 0; i < kNoticeWindowWaitMs / 10 && !OwnWindow(); ++i) Sleep(10);
    notice.tablet->SendDeviceNotice(notice.event);
    // Drops the module reference and ends the thread in one call, so none of this module's code
    // runs after it may be unloaded.
    FreeLibraryAndExitThread(notice.module, 0);
  }

  // True only when a window of the class SendDeviceNotice targets exists and belongs to this
  // process.
  static bool OwnWindow() {
    HWND window = FindWindowA("wnd_class_name_qtrn_2021_02_26", nullptr);
    DWORD owner = 0;
    if (window) GetWindowThreadProcessId(window, &owner);
    return window && owner == GetCurrentProcessId();
  }

  void SendDeviceNotice(WPARAM event) {
    HWND window = FindWindowA("wnd_class_name_qtrn_2021_02_26", nullptr);
    DWORD owner = 0;
    if (window) GetWindowThreadProcessId(window, &owner);
    char name[128];
    snprintf(name, sizeof name, "\\\\?\\USB#VID_%04X&PID_%04X#SIM0001#{a5dcbf10-6530-11d2-901f-00c04fb951ed}",
             VendorId(), ProductId());
    // Sized as the structure's fixed part up to dbcc_name plus the name and its terminator,
    // zero-filled, so the name sits inline at the end.
    std::vector<char> buffer(offsetof(DEV_BROADCAST_DEVICEINTERFACE_A, dbcc_name) + strlen(name) + 1, 0);
    auto* broadcast = reinterpret_cast<DEV_BROADCAST_DEVICEINTERFACE_A*>(buffer.data());
    broadcast->dbcc_size = static_cast<DWORD>(buffer.size());
    broadcast->dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
    memcpy(broadcast->dbcc_name, name, strlen(name) + 1);
    const bool ours = window && owner == GetCurrentProcessId();
    // SendMessageA returns only after the window procedure has handled the message, so the local
    // buffer stays valid throughout.
    if (ours) SendMessageA(window, WM_DEVICECHANGE, event, reinterpret_cast<LPARAM>(broadcast));
    // Taken only after the send, so the window procedure does not run while this thread holds
    // mutex_.
    std::lock_guard<std::mutex> lock(mutex_);
    Log("notice %s %s", event == DBT_DEVICEARRIVAL ? "arrival" : "removal", ours ? "sent" : "no-window");
  }

  // With no HIDSIM_SCRIPT, the script keeps its defaults (model -1): the simulator is valid but
  // shows no tablet. A script that cannot be read or parsed makes it invalid and prints the reason
  // to stderr.
  Tablet() {
    const char* name = getenv("HIDSIM_SCRIPT");
    if (!name || !*name) return;
    std::ifstream file(name, std::ios::binary);
    if (!file) {
      Fail(std::string("hidsim: cannot read the script ") + name);
      return;
    }
    std::stringstream text;
    text << file.rdbuf();
    std::string error;
    if (!hidsim::ParseScript(text.str(), name, script_, error)) {
      Fail("hidsim: " + error);
      return;
    }
    const char* logPath = getenv("HIDSIM_LOG");
    // The script's log path wins over HIDSIM_LOG; with neither there is no log, and Log does
    // nothing.
    const std::string path = !script_.logPath.empty() ? script_.logPath : logPath ? logPath : "";
    if (!path.empty()) log_ = fopen(path.c_str(), "w");
  }

  void Fail(const std::string& message) {
    valid_ = false;
    fprintf(stderr, "%s\n", message.c_str());
    fflush(stderr);
  }

  // Each entry is one flushed line, so the log is complete up to the last call. Every caller here
  // holds mutex_.
  void Log(const char* format, ...) {
    if (!log_) return;
    va_list arguments;
    va_start(arguments, format);
    vfprintf(log_, format, arguments);
    va_end(arguments);
    fputc('\n', log_);
    fflush(log_);
  }

  // Two lower-case hex digits per byte with no separators; e.g. bytes FE FE 02 give fefe02.
  static std::string Hex(const unsigned char* data, size_t length) {
    std::string text;
    char byte[4];
    for (size_t i = 0; i < length; ++i) {
      snprintf(byte, sizeof byte, "%02x", data[i]);
      text += byte;
    }
    return text;
  }

  // Model 0 maps to index 0, model 5 to 1 and every other model to 2.
  int ModelIndex() const { return script_.model == 0 ? 0 : script_.model == 5 ? 1 : 2; }
  int VendorId() const { return script_.vendorId >= 0 ? script_.vendorId : kBuildIds[2 * ModelIndex()]; }
  int ProductId() const { return script_.productId >= 0 ? script_.productId : kBuildIds[2 * ModelIndex() + 1]; }
  // Model 0 puts the data interface at position 2, others at 3; the command interface comes right
  // after it and by default ends the list, e.g. model 0 gives data 2, command 3, four interfaces.
  int DataPosition() const { return script_.model == 0 ? 2 : 3; }
  int CommandPosition() const { return DataPosition() + 1; }
  int InterfaceCount() const { return script_.interfaceCount >= 0 ? script_.interfaceCount : CommandPosition() + 1; }

  // Positions differ only in the mi_ field, which is what lets Open map a path back to its
  // position.
  std::string Path(int position) const {
    char path[160];
    snprintf(path, sizeof path, "\\\\?\\hid#vid_%04x&pid_%04x&mi_%02d#8&2c1f5a3e&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030}",
             VendorId(), ProductId(), position);
    return path;
  }

  // upper_bound inserts after any entry with the same due time, so reports due together keep the
  // order they were scheduled in.
  void Enqueue(int position, int64_t due, const std::vector<uint8_t>& bytes) {
    std::deque<Pending>& queue = queues_[position];
    auto at = std::upper_bound(queue.begin(), queue.end(), due,
                               [](int64_t t, const Pending& p) { return t < p.dueMicros; });
    queue.insert(at, Pending{due, bytes});
    changed_.notify_all();
  }

  // Once per open: a repeated serial request does not replay the stream.
  void ScheduleStream(int64_t start) {
    if (streamScheduled_) return;
    streamScheduled_ = true;
    ScheduleFrom(0, start);
  }

  // Schedules the stream's entries from `first` on, up to a hold, which the rest waits behind.
  void ScheduleFrom(size_t first, int64_t start) {
    double at = static_cast<double>(start);
    bool leading = true;
    // Cleared first, so a pass that meets no hold leaves none pending.
    heldFrom_ = 0;
    for (size_t i = first; i < script_.stream.size(); ++i) {
      const ScriptReport& entry = script_.stream[i];
      if (entry.kind == ScriptReport::Wait) {
        at += entry.waitMs * 1000;
      } else if (entry.kind == ScriptReport::Unplug) {
        // Takes the time reached so far; a later Unplug entry in the same pass overrides it.
        unplugAt_ = static_cast<int64_t>(at);
      } else if (entry.kind == ScriptReport::Hold) {
        // Stores the index of the entry after the hold, which is never 0, so 0 can mean no hold;
        // ReleaseHoldIfSet resumes from that entry.
        heldFrom_ = i + 1;
        break;
      } else {
        // The first report of a pass goes out at its start; each later one adds its own gap. E.g.
        // start 0, reports with 5 ms gaps, a 10 ms wait, then one more report: due 0, 5000, then
        // 15000 + 5000 = 20000.
        if (!leading) at += entry.waitMs * 1000;
        leading = false;
        Enqueue(entry.onCommandInterface ? CommandPosition() : DataPosition(), static_cast<int64_t>(at), entry.bytes);
      }
    }
    changed_.notify_all();
  }

  // The host let a held stream go on (penhost's release-hold sets the event).
  void ReleaseHoldIfSet() {
    // The event is manual-reset, so once set it stays set, and any later hold is released as soon
    // as a Read reaches it; the zero timeout only tests it.
    if (heldFrom_ == 0 || !releaseHold_ || WaitForSingleObject(releaseHold_.get(), 0) != WAIT_OBJECT_0) return;
    Log("hold released");
    ScheduleFrom(heldFrom_, NowMicros());
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  Script script_;
  bool valid_ = true;
  FILE* log_ = nullptr;
  // One queue per interface position, indexed directly by position.
  std::deque<Pending> queues_[16];
  bool unplugged_ = false;
  bool streamScheduled_ = false;
  bool arrivalStarted_ = false;
  bool arrived_ = false;
  // 0 means no unplug is pending; otherwise the clock time at which Read marks the device
  // unplugged.
  int64_t unplugAt_ = 0;
  size_t heldFrom_ = 0;              // > 0: the stream waits from this entry for the release
  // Named with the process id so that a host can open and set this process's event by name.
  qb::Handle releaseHold_{CreateEventA(
      nullptr, TRUE, FALSE, ("Local\\hidsim_release_hold_" + std::to_string(GetCurrentProcessId())).c_str())};
};
}  // namespace

// Fails only when a named script could not be read or parsed.
int HID_API_EXPORT HID_API_CALL hid_init(void) { return Tablet::Get().Valid() ? 0 : -1; }
int HID_API_EXPORT HID_API_CALL hid_exit(void) { return 0; }

struct hid_device_info HID_API_EXPORT* HID_API_CALL hid_enumerate(unsigned short vendor_id, unsigned short product_id) {
  return Tablet::Get().Enumerate(vendor_id, product_id);
}

void HID_API_EXPORT HID_API_CALL hid_free_enumeration(struct hid_device_info* devs) {
  while (devs) {
    hid_device_info* next = devs->next;
    free(devs->path);
    free(devs->serial_number);
    free(devs->manufacturer_string);
    free(devs->product_string);
    free(devs);
    devs = next;
  }
}

// Opens the head of the enumeration, which is the highest position because Enumerate lists
// positions in reverse; serial_number is not consulted.
HID_API_EXPORT hid_device* HID_API_CALL hid_open(unsigned short vendor_id, unsigned short product_id,
                                                 const wchar_t* serial_number) {
  hid_device_info* list = hid_enumerate(vendor_id, product_id);
  hid_device* device = list ? hid_open_path(list->path) : nullptr;
  hid_free_enumeration(list);
  return device;
}

HID_API_EXPORT hid_device* HID_API_CALL hid_open_path(const char* path) { return Tablet::Get().Open(path); }

int HID_API_EXPORT HID_API_CALL hid_write(hid_device* dev, const unsigned char* data, size_t length) {
  return Tablet::Get().Write(dev, data, length);
}

int HID_API_EXPORT HID_API_CALL hid_read_timeout(hid_device* dev, unsigned char* data, size_t length, int milliseconds) {
  return Tablet::Get().Read(dev, data, length, milliseconds);
}

// Waits with no deadline unless the handle is non-blocking, in which case it returns 0 at once
// when nothing is due.
int HID_API_EXPORT HID_API_CALL hid_read(hid_device* dev, unsigned char* data, size_t length) {
  return Tablet::Get().Read(dev, data, length, dev->nonBlocking ? 0 : -1);
}

int HID_API_EXPORT HID_API_CALL hid_set_nonblocking(hid_device* dev, int nonblock) {
  dev->nonBlocking = nonblock != 0;
  return 0;
}

// Feature reports are accepted and discarded; hid_get_feature_report below fails every time.
int HID_API_EXPORT HID_API_CALL hid_send_feature_report(hid_device* dev, const unsigned char* data, size_t length) {
  return static_cast<int>(length);
}

int HID_API_EXPORT HID_API_CALL hid_get_feature_report(hid_device* dev, unsigned char* data, size_t length) { return -1; }

void HID_API_EXPORT HID_API_CALL hid_close(hid_device* dev) {
  if (dev) Tablet::Get().Close(dev);
}

namespace {
// Copies at most maxlen - 1 characters and always terminates; a null buffer or zero length gives
// -1.
int CopyText(const wchar_t* text, wchar_t* string, size_t maxlen) {
  if (!string || maxlen == 0) return -1;
  wcsncpy(string, text, maxlen - 1);
  string[maxlen - 1] = 0;
  return 0;
}
}  // namespace

int HID_API_EXPORT_CALL hid_get_manufacturer_string(hid_device* dev, wchar_t* string, size_t maxlen) {
  return CopyText(L"Simulated", string, maxlen);
}
int HID_API_EXPORT_CALL hid_get_product_string(hid_device* dev, wchar_t* string, size_t maxlen) {
  return CopyText(L"Simulated tablet", string, maxlen);
}
int HID_API_EXPORT_CALL hid_get_serial_number_string(hid_device* dev, wchar_t* string, size_t maxlen) {
  return CopyText(L"", string, maxlen);
}
int HID_API_EXPORT_CALL hid_get_indexed_string(hid_device* dev, int string_index, wchar_t* string, size_t maxlen) {
  return -1;
}
HID_API_EXPORT const wchar_t* HID_API_CALL hid_error(hid_device* dev) { return L"simulated tablet"; }
