/*
 * Tests the host built on hidapi by giving MakeHidapiHost a table of functions (HidapiCalls) in
 * place of the library. ScriptedHidapi answers those calls from ScriptedDevice records that a test
 * edits, records what was written and each read's size and time-out, and can lock real files in a
 * scratch folder as the nodes. The tests cover the order and filtering of the walk, the report id
 * byte, time-outs, devices that vanish, the arrivals and removals the enumeration thread tells,
 * node locking, and the advice for nodes a user may not open. SimulatedHidapi puts the simulator
 * behind the same table, so the protocol code runs over the hidapi host.
 */
#include "device/HidHostHidapi.h"

#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>

#include <unistd.h>

#include "base/Utf8.h"
#include "tests/TestSupport.h"
#include "tests/flightdata/FlightTestSupport.h"
#include "hostchoice/HostChoice.h"

namespace {

// hidapi as the host sees it, with devices that a test scripts: what they list,
// what each read gives, and what was written to them.
struct ScriptedDevice {
  // record is what enumerate lists for this device while present is true.
  HidapiDeviceRecord record;
  // When false, enumerate skips the device, openPath does not find it, and its writes and reads
  // return -1.
  bool present = true;
  int openError = 0;                        // an open fails with this errno
  std::deque<std::vector<uint8_t>> input;   // payloads as hidraw gives them: no report id
  std::vector<std::vector<uint8_t>> written;
  // readLengths and readTimeouts hold the length and milliseconds of each readTimeout call, in
  // order.
  std::vector<size_t> readLengths;
  std::vector<int> readTimeouts;
  bool vanishOnRead = false;                // leaves the bus while the next read waits
  // opens counts successful opens; transfers counts every write and read call, including those
  // that fail on a gone device.
  int opens = 0;
  int transfers = 0;
};

// Every call locks mutex, so a test that changes a device while the host's threads run takes the
// same lock.
class ScriptedHidapi {
 public:
  // With a folder, each device's node is a real file there (named after the
  // path's last part), locked as the host locks a hidraw node.
  explicit ScriptedHidapi(std::string folder = "") : nodeDir(std::move(folder)) {}

  std::shared_ptr<ScriptedDevice> Add(const std::string& path, uint16_t product, uint16_t release,
                                      uint16_t vendor = kVendorId) {
    std::lock_guard<std::mutex> lock(mutex);
    auto device = std::make_shared<ScriptedDevice>();
    device->record = HidapiDeviceRecord{path, vendor, product, release};
    devices.push_back(device);
    // Writing an empty file makes the node exist, so lockNode has something to lock.
    if (!nodeDir.empty()) std::ofstream(NodeFile(path)).flush();
    return device;
  }

  std::string NodeFile(const std::string& path) const {
    // Only the last path part is kept: /dev/hidraw5 becomes the folder plus /hidraw5.
    return nodeDir + "/" + std::filesystem::path(path).filename().string();
  }

  HidapiCalls Calls() {
    HidapiCalls calls;
    // context is this object and each lambda casts it back, so this object has to outlive any host
    // made from the table.
    calls.context = this;
    calls.enumerate = [](void* c, uint16_t vendor, std::vector<HidapiDeviceRecord>& out) {
      auto* self = static_cast<ScriptedHidapi*>(c);
      std::lock_guard<std::mutex> lock(self->mutex);
      out.clear();
      // Unfiltered on purpose: the host must not trust the vendor filter alone.
      (void)vendor;
      for (auto& d : self->devices)
        if (d->present) out.push_back(d->record);
      return true;
    };
    // The first present record with the path opens; its handle is the next counter value, 0x11
    // first, cast to a pointer and kept in open. A set openError is returned instead, and no match
    // gives ENOENT.
    calls.openPath = [](void* c, const std::string& path, int& error) -> HidapiDevice {
      auto* self = static_cast<ScriptedHidapi*>(c);
      std::lock_guard<std::mutex> lock(self->mutex);
      for (auto& d : self->devices) {
        if (!d->present || d->record.path != path) continue;
        if (d->openError) {
          error = d->openError;
          return nullptr;
        }
        ++d->opens;
        self->open[++self->nextOpen] = d;
        return reinterpret_cast<HidapiDevice>(self->nextOpen);
      }
      error = ENOENT;
      return nullptr;
    };
    calls.close = [](void* c, HidapiDevice device) {
      auto* self = static_cast<ScriptedHidapi*>(c);
      std::lock_guard<std::mutex> lock(self->mutex);
      self->open.erase(reinterpret_cast<uintptr_t>(device));
    };
    calls.write = [](void* c, HidapiDevice device, const uint8_t* data, size_t length) {
      auto* self = static_cast<ScriptedHidapi*>(c);
      std::lock_guard<std::mutex> lock(self->mutex);
      // The handle is looked up by its number in open to find the device.
      auto d = self->open.at(reinterpret_cast<uintptr_t>(device));
      ++d->transfers;
      if (!d->present) return -1;
      d->written.emplace_back(data, data + length);
      return static_cast<int>(length);
    };
    calls.readTimeout = [](void* c, HidapiDevice device, uint8_t* data, size_t length, int ms) {
      auto* self = static_cast<ScriptedHidapi*>(c);
      std::lock_guard<std::mutex> lock(self->mutex);
      auto d = self->open.at(reinterpret_cast<uintptr_t>(device));
      ++d->transfers;
      d->readLengths.push_back(length);
      d->readTimeouts.push_back(ms);
      // The device leaves the bus inside this read, so the read fails and later walks no longer
      // list it.
      if (d->vanishOnRead) d->present = false;
      if (!d->present) return -1;
      if (d->input.empty()) return 0;  // hidapi's answer once the time-out has passed
      std::vector<uint8_t> report = std::move(d->input.front());
      d->input.pop_front();
      // A report longer than the buffer is cut to length bytes; a shorter one returns only its own
      // size.
      size_t n = std::min(length, report.size());
      std::copy(report.begin(), report.begin() + n, data);
      return static_cast<int>(n);
    };
    // Without a folder, no lockNode is given and the host has no node files to lock.
    if (!nodeDir.empty()) {
      calls.lockNode = [](void* c, const std::string& path, int& error) {
        return LockNodeFile(static_cast<ScriptedHidapi*>(c)->NodeFile(path), error);
      };
    }
    // 64 is the ring size that the host's trace names in the time-out test.
    calls.inputRingReports = 64;
    return calls;
  }

  std::string nodeDir;
  std::mutex mutex;
  std::vector<std::shared_ptr<ScriptedDevice>> devices;
  // open maps each live handle number to its device; once a host has closed all its handles it is
  // empty.
  std::map<uintptr_t, std::shared_ptr<ScriptedDevice>> open;
  uintptr_t nextOpen = 0x10;
};

// The device changes a sink was told, waited for as they come from the
// enumeration thread.
class ToldChanges {
 public:
  DeviceChangeSink Sink() {
    return [this](uint32_t event, const DeviceNotification& n) {
      std::lock_guard<std::mutex> lock(mutex_);
      told_.emplace_back(event, ToUtf8(n.name));
      cv_.notify_all();
    };
  }
  // The first count changes, waiting (bounded) for them to be told.
  std::vector<std::pair<uint32_t, std::string>> Wait(size_t count) {
    std::unique_lock<std::mutex> lock(mutex_);
    // Wait(0) returns at once with what has been told so far; after a time-out it returns fewer
    // than count, which the callers' size checks catch.
    cv_.wait_for(lock, std::chrono::seconds(5), [&] { return told_.size() >= count; });
    return told_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<std::pair<uint32_t, std::string>> told_;
};

class HidHostHidapiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The node files go in a scratch folder; cases that build their own ScriptedHidapi pass the
    // same folder.
    bus.nodeDir = nodeDir.Root();
    // Every host made in these tests gets pollMs of 5.
    options.pollMs = 5;
  }
  void TearDown() override { InstallHidHost(nullptr); }
  // Each call makes a new host on bus and installs it, replacing any installed before.
  std::shared_ptr<HidHost> Host() {
    std::shared_ptr<HidHost> host = MakeHidapiHost(bus.Calls(), options);
    InstallHidHost(host);
    return host;
  }
  static std::wstring W(const std::string& s) { return FromUtf8(s); }

  ScratchDir nodeDir;
  TraceCapture trace;
  ScriptedHidapi bus;
  HidapiHostOptions options;
};

TEST_F(HidHostHidapiTest, TheWalkIsOrderedAndTheVersionIsTheReleaseNumber) {
  bus.Add("/dev/hidraw10", kApplicationProductId, 0x0405);
  bus.Add("/dev/hidraw2", kBootloaderProductId, 0x0400);
  bus.Add("/dev/hidraw2", kBootloaderProductId, 0x0400);  // a second collection of one node
  bus.Add("/dev/hidraw1", kApplicationProductId, 0x0405, 0x046d);  // another vendor's
  bus.Add("/dev/hidraw9", kApplicationProductId, 0x0310);
  std::shared_ptr<HidHost> host = Host();

  std::vector<std::string> paths;
  std::wstring path;
  for (uint32_t i = 0; host->InterfacePath(i, path); ++i) paths.push_back(ToUtf8(path));
  // Paths come sorted by node number, not as text, each once: the repeated hidraw2 appears once,
  // and hidraw1, of another vendor, not at all.
  EXPECT_EQ(paths, (std::vector<std::string>{"/dev/hidraw2", "/dev/hidraw9", "/dev/hidraw10"}));

  std::vector<CHidDevice> found = CHidDevice::FindDevices(kApplicationProductId, 0, 0);
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0].devicePath, L"/dev/hidraw9");
  // The release number becomes the version: hidraw9, with 0x0310, comes first.
  EXPECT_EQ(found[0].attributes.versionNumber, 0x0310);
  EXPECT_EQ(found[1].attributes.versionNumber, 0x0405);
  EXPECT_EQ(found[1].attributes.vendorId, kVendorId);
  // Of the two versions, only 0x0405 masked with 0xFFF0 gives 0x0400 (0x0310 gives 0x0310), and
  // one device is found.
  EXPECT_EQ(CHidDevice::FindDevices(kApplicationProductId, 0x0400, 0xFFF0).size(), 1u);
  // The queries opened each node once and closed it again.
  EXPECT_TRUE(bus.open.empty());
}

TEST_F(HidHostHidapiTest, ReportIdIsPutInFrontOnReadsAndKeptOnWrites) {
  struct Case {
    uint32_t length;      // 4: application reports, 65: bootloader reports
    size_t payloadBytes;  // what the device sends, without the id
  };
  for (Case c : {Case{4, 3}, Case{65, 64}, Case{65, 10}}) {
    // The label joins both numbers: 4 and 3 give 403, 65 and 10 give 6510.
    SCOPED_TRACE(c.length * 100 + c.payloadBytes);
    // Each case has its own bus and host but uses the same node folder.
    ScriptedHidapi scripted(bus.nodeDir);
    auto device = scripted.Add("/dev/hidraw0", kApplicationProductId, 0x0405);
    std::shared_ptr<HidHost> host = MakeHidapiHost(scripted.Calls(), options);
    HidHandle reader = host->OpenPath(L"/dev/hidraw0", kGenericRead, kShareWrite, true);
    // One host opens both a reader and a writer on one path.
    HidHandle writer = host->OpenPath(L"/dev/hidraw0", kGenericWrite, kShareRead, true);
    ASSERT_TRUE(IsValidHandle(reader) && IsValidHandle(writer));
    HidOverlapped record;

    std::vector<uint8_t> out(c.length);
    for (uint32_t i = 1; i < c.length; ++i) out[i] = static_cast<uint8_t>(i * 3);
    ASSERT_TRUE(host->WriteReport(writer, out.data(), c.length, record, kWriteTimeoutMs));
    // The write goes out with its leading id byte 0 as given.
    EXPECT_EQ(device->written, (std::vector<std::vector<uint8_t>>{out}));

    std::vector<uint8_t> payload(c.payloadBytes);
    for (size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<uint8_t>(0x80 + i);
    device->input.push_back(payload);
    std::vector<uint8_t> in(c.length, 0xEE);
    ASSERT_TRUE(host->ReadReport(reader, in.data(), c.length, record, kReplyTimeoutMs));
    std::vector<uint8_t> expected(c.length, 0);
    std::copy(payload.begin(), payload.end(), expected.begin() + 1);
    // The read gets id 0 put in front of the payload; with 10 of 64 payload bytes, the rest of the
    // 0xEE filler is zeroed.
    EXPECT_EQ(in, expected);
    // hidapi is asked for one byte less than the report, room for the payload alone.
    EXPECT_EQ(device->readLengths, (std::vector<size_t>{c.length - 1}));
    host->CloseHandle(reader);
    host->CloseHandle(writer);
    // Closing both handles closes the node.
    EXPECT_TRUE(scripted.open.empty());
  }
}

TEST_F(HidHostHidapiTest, AReadTimeOutLeavesTheChannelUsable) {
  auto device = bus.Add("/dev/hidraw0", kApplicationProductId, 0x0405);
  std::shared_ptr<HidHost> host = Host();
  ToldChanges told;
  host->SetDeviceChangeSink(told.Sink());
  CAltimeter altimeter;
  ASSERT_EQ(altimeter.Connect(nullptr, false), Connected);
  EXPECT_EQ(bus.open.size(), 1u);  // both directions share one open node
  // hidapi cannot raise the ring: the trace says what the driver keeps instead.
  EXPECT_TRUE(trace.Has("hidapi: the driver keeps 64 unread input reports for each open device; it cannot be raised."))
      << trace.Text();
  EXPECT_TRUE(trace.Has("Could not set input buffers."));
  EXPECT_FALSE(trace.Has("Input buffers: 512"));

  uint16_t value = 0;
  uint8_t code = 0;
  // Nothing is queued, so readTimeout returns 0 and the reply fails.
  EXPECT_FALSE(altimeter.ReceiveReply(value, &code, kEraseTimeoutMs));
  // The erase time-out reaches hidapi unchanged.
  EXPECT_EQ(device->readTimeouts.back(), static_cast<int>(kEraseTimeoutMs));
  EXPECT_TRUE(altimeter.IsOpen());

  ASSERT_TRUE(altimeter.SendCommand(0x1234, 8));
  // Queued after the command, the payload 34 12 05 reads as value 0x1234, low byte first, and code
  // 5.
  device->input.push_back({0x34, 0x12, 5});
  ASSERT_TRUE(altimeter.ReceiveReply(value, &code, kReplyTimeoutMs));
  EXPECT_EQ(value, 0x1234);
  EXPECT_EQ(code, 5);
  // The command went out as id 0, the value low byte first, then the 8.
  EXPECT_EQ(device->written.back(), (std::vector<uint8_t>{0, 0x34, 0x12, 8}));
  host->SetDeviceChangeSink(nullptr);
  // A time-out is not a removal, so nothing was told.
  EXPECT_TRUE(told.Wait(0).empty());
}

TEST_F(HidHostHidapiTest, ADeviceThatVanishesMidReadFailsTheTransferAndIsTold) {
  auto device = bus.Add("/dev/hidraw3", kApplicationProductId, 0x0405);
  std::shared_ptr<HidHost> host = Host();
  ToldChanges told;
  host->SetDeviceChangeSink(told.Sink());
  CAltimeter altimeter;
  ASSERT_EQ(altimeter.Connect(nullptr, false), Connected);

  device->vanishOnRead = true;
  uint16_t value = 0;
  // vanishOnRead takes the device away inside this read, which then returns -1.
  EXPECT_FALSE(altimeter.ReceiveReply(value, nullptr, kReplyTimeoutMs));
  // Told before the read returned, not at some later poll.
  auto changes = told.Wait(0);
  ASSERT_EQ(changes.size(), 1u);
  EXPECT_EQ(changes[0], (std::pair<uint32_t, std::string>{kDeviceRemoveComplete, "/dev/hidraw3"}));
  EXPECT_TRUE(altimeter.MatchesNotification(DeviceNotification{kDevTypDeviceInterface, W(changes[0].second)}));
  EXPECT_TRUE(trace.Has("hidapi: read failed on /dev/hidraw3"));

  // The stale channel fails at once without reaching the gone device again.
  int transfers = device->transfers;
  EXPECT_FALSE(altimeter.SendCommand(1, 8));
  EXPECT_FALSE(altimeter.ReceiveReply(value, nullptr, kReplyTimeoutMs));
  EXPECT_EQ(device->transfers, transfers);
  HidAttributes attributes;
  // GetAttributes on the stale handle fails too.
  EXPECT_FALSE(host->GetAttributes(altimeter.readHandle, attributes));
  host->SetDeviceChangeSink(nullptr);
}

TEST_F(HidHostHidapiTest, TheEnumerationThreadTellsArrivalsAndRemovals) {
  // The other vendor's device at hidraw0 is never told, so only hidraw4's changes appear.
  bus.Add("/dev/hidraw0", kApplicationProductId, 0x0405, 0x046d);
  auto application = bus.Add("/dev/hidraw4", kApplicationProductId, 0x0405);
  std::shared_ptr<HidHost> host = Host();
  ToldChanges told;
  host->SetDeviceChangeSink(told.Sink());

  // A device restarting as its bootloader under the same node.
  {
    // The enumeration thread reads present through enumerate, so it is changed under bus.mutex.
    std::lock_guard<std::mutex> lock(bus.mutex);
    application->present = false;
  }
  // Each change is awaited before the next is made, which fixes the order of the expected list.
  ASSERT_EQ(told.Wait(1).size(), 1u);
  auto bootloader = bus.Add("/dev/hidraw4", kBootloaderProductId, 0x0400);
  ASSERT_EQ(told.Wait(2).size(), 2u);
  {
    std::lock_guard<std::mutex> lock(bus.mutex);
    bootloader->present = false;
    // Both changes are made under one lock, and the expected list shows them told as a removal and
    // then an arrival at the same path.
    application->present = true;
  }
  std::vector<std::pair<uint32_t, std::string>> expected = {
      {kDeviceRemoveComplete, "/dev/hidraw4"}, {kDeviceArrival, "/dev/hidraw4"},
      {kDeviceRemoveComplete, "/dev/hidraw4"}, {kDeviceArrival, "/dev/hidraw4"}};
  EXPECT_EQ(told.Wait(4), expected);
  // The tool's round trip looks with a fresh walk: the application is back.
  EXPECT_EQ(CHidDevice::FindDevices(kApplicationProductId, 0, 0).size(), 1u);
  EXPECT_TRUE(CHidDevice::FindDevices(kBootloaderProductId, 0, 0).empty());
  host->SetDeviceChangeSink(nullptr);
}

TEST_F(HidHostHidapiTest, TheNodeItselfIsLockedAgainstASecondProgramAndTheShareModesASecondReader) {
  bus.Add("/dev/hidraw5", kApplicationProductId, 0x0405);
  const std::string node = bus.NodeFile("/dev/hidraw5");
  std::shared_ptr<HidHost> first = MakeHidapiHost(bus.Calls(), options);
  // The reader shares writing and the writer shares reading, so both opens succeed.
  HidHandle reader = first->OpenPath(L"/dev/hidraw5", kGenericRead, kShareWrite, true);
  HidHandle writer = first->OpenPath(L"/dev/hidraw5", kGenericWrite, kShareRead, true);
  ASSERT_TRUE(IsValidHandle(reader) && IsValidHandle(writer));
  // A second reader with the same share mode is refused while the first is open.
  EXPECT_FALSE(IsValidHandle(first->OpenPath(L"/dev/hidraw5", kGenericRead, kShareWrite, true)));
  // The lock is on the node: any other open of it sees it, whatever its folders.
  int error = 0;
  // While the host holds the node, LockNodeFile returns -1 with EWOULDBLOCK.
  EXPECT_EQ(LockNodeFile(node, error), -1);
  EXPECT_EQ(error, EWOULDBLOCK);

  // Another program (here another host) finds the device but cannot open it.
  Host();
  CAltimeter altimeter;
  EXPECT_EQ(altimeter.Connect(nullptr, false), CannotOpen);
  EXPECT_TRUE(trace.Has("hidapi: /dev/hidraw5 is in use by another program."));
  EXPECT_EQ(bus.open.size(), 1u);  // the first host's node alone: the refused open left nothing behind

  // Closing one handle keeps the device; closing both lets the other in.
  first->CloseHandle(reader);
  // With the writer still open, the node stays locked.
  EXPECT_EQ(altimeter.Connect(nullptr, false), CannotOpen);
  first->CloseHandle(writer);
  EXPECT_EQ(altimeter.Connect(nullptr, false), Connected);
  // While connected, this host now holds the lock itself.
  EXPECT_EQ(LockNodeFile(node, error), -1);
  altimeter.Close();

  // A lock that another program holds on the node keeps this one out, and
  // letting go of it lets this one in.
  int held = LockNodeFile(node, error);
  // LockNodeFile returns a descriptor, and closing it below lets go of the lock.
  ASSERT_GE(held, 0) << std::strerror(error);
  EXPECT_EQ(altimeter.Connect(nullptr, false), CannotOpen);
  close(held);
  EXPECT_EQ(altimeter.Connect(nullptr, false), Connected);
}

TEST_F(HidHostHidapiTest, ANodeThatCannotBeLockedIsOpenedUnguardedAndTraced) {
  bus.Add("/dev/hidraw6", kApplicationProductId, 0x0405);
  // Without its file the node cannot be locked, and lockNode fails with ENOENT.
  std::filesystem::remove(bus.NodeFile("/dev/hidraw6"));
  Host();
  CAltimeter altimeter;
  // The failed lock does not stop the open.
  EXPECT_EQ(altimeter.Connect(nullptr, false), Connected);
  EXPECT_TRUE(trace.Has("hidapi: cannot lock /dev/hidraw6: No such file or directory; opening it unguarded."))
      << trace.Text();
}

// A node that is there but that this user may not open is told apart from no
// node at all: the tool then says how to install the udev rule.
TEST_F(HidHostHidapiTest, ANodeThisUserMayNotOpenIsSkippedAndNamed) {
  const std::string advice =
      "Device found at /dev/hidraw7 (application firmware), but this user may not open it: Permission denied.\n"
      "The udev rule 70-ulkusb.rules gives the user at the machine access to the flight computer.\n"
      "Install the ulktool package, which puts it in /usr/lib/udev/rules.d, or install it from the sources:\n"
      "  sudo cp packaging/linux/70-ulkusb.rules /etc/udev/rules.d/ && sudo udevadm control --reload-rules && "
      "sudo udevadm trigger\n"
      "With the rule in place, plug the flight computer in again; over ssh see the README (Linux).\n";
  struct Case {
    int error;
    uint16_t product;
    const char* note;
    std::string advice;
  };
  // Error 0 adds no device. Only EACCES or EPERM on the application or bootloader product give
  // advice; EBUSY and product 3 give a note alone. The bootloader advice differs from the
  // application one only in its first line.
  const Case cases[] = {
      {0, kApplicationProductId,
       "Searched the hidraw devices through hidapi: no flight computer (vendor 03db) is present.", ""},
      {EACCES, kApplicationProductId,
       "/dev/hidraw7 (vendor 03db, product 0002) could not be opened: Permission denied.", advice},
      {EPERM, kBootloaderProductId,
       "/dev/hidraw7 (vendor 03db, product 0001) could not be opened: Operation not permitted.",
       "Device found at /dev/hidraw7 (bootloader), but this user may not open it: Operation not permitted.\n" +
           advice.substr(advice.find('\n') + 1)},
      {EBUSY, kApplicationProductId,
       "/dev/hidraw7 (vendor 03db, product 0002) could not be opened: Device or resource busy.", ""},
      // Another product of the vendor: the rule is not for it.
      {EACCES, 3, "/dev/hidraw7 (vendor 03db, product 0003) could not be opened: Permission denied.", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.error) + " " + std::to_string(c.product));
    // No folder is given, so this bus has no node locking.
    ScriptedHidapi scripted;
    if (c.error) scripted.Add("/dev/hidraw7", c.product, 0x0405)->openError = c.error;
    std::shared_ptr<HidHost> host = MakeHidapiHost(scripted.Calls(), options);
    InstallHidHost(host);
    // No device is found in any case, the refused node included.
    EXPECT_TRUE(CHidDevice::FindDevices(kApplicationProductId, 0, 0).empty());
    // The note names the refused node with its vendor, product and error, or says that none is
    // present.
    EXPECT_EQ(EmptyBusNote(*host), c.note);
    EXPECT_EQ(DeniedNodeAdvice(*host), c.advice);
    DeniedHidNode node;
    // FindDeniedNode reports a node exactly when advice is given.
    EXPECT_EQ(FindDeniedNode(*host, node), !c.advice.empty());
    if (!c.advice.empty()) {
      EXPECT_EQ(node.path, "/dev/hidraw7");
      EXPECT_EQ(node.productId, c.product);
      EXPECT_EQ(node.error, c.error);
    }
    // The connection gives up as for no device at all.
    CAltimeter altimeter;
    EXPECT_EQ(altimeter.Connect(nullptr, false), NotFound);
  }
  // Another host (the simulator) has no nodes to refuse.
  std::string error;
  // The simulator host is made by name and gives empty advice.
  std::shared_ptr<HidHost> sim = MakeHidHost("sim", error);
  ASSERT_TRUE(sim) << error;
  EXPECT_EQ(DeniedNodeAdvice(*sim), "");
}

// The simulated flight computer behind hidapi's calls: what hidraw would hand
// up from it (reads without the report id), so the protocol code runs over the
// hidapi host exactly as over the simulator.
class SimulatedHidapi {
 public:
  // The one I/O event made by the simulator is shared by this table's reads and writes.
  explicit SimulatedHidapi(std::shared_ptr<SimHost> sim) : sim_(std::move(sim)), event_(sim_->CreateIoEvent()) {}

  HidapiCalls Calls() {
    HidapiCalls calls;
    calls.context = this;
    // Each simulator interface is opened with no access only to read its attributes, then closed;
    // the vendor argument is not used.
    calls.enumerate = [](void* c, uint16_t, std::vector<HidapiDeviceRecord>& out) {
      auto* self = static_cast<SimulatedHidapi*>(c);
      out.clear();
      std::wstring path;
      for (uint32_t i = 0; self->sim_->InterfacePath(i, path); ++i) {
        HidHandle query = self->sim_->OpenPath(path, kNoAccess, kShareRead | kShareWrite, false);
        HidAttributes a;
        if (self->sim_->GetAttributes(query, a))
          out.push_back(HidapiDeviceRecord{ToUtf8(path), a.vendorId, a.productId, a.versionNumber});
        self->sim_->CloseHandle(query);
      }
      return true;
    };
    calls.openPath = [](void* c, const std::string& path, int& error) -> HidapiDevice {
      auto* self = static_cast<SimulatedHidapi*>(c);
      HidHandle h = self->sim_->OpenPath(FromUtf8(path), kGenericRead | kGenericWrite, kShareRead | kShareWrite, true);
      // The simulator's handle is returned as the hidapi device, and any failed open is reported
      // as EBUSY.
      if (IsValidHandle(h)) return h;
      error = EBUSY;
      return nullptr;
    };
    calls.close = [](void* c, HidapiDevice device) { static_cast<SimulatedHidapi*>(c)->sim_->CloseHandle(device); };
    calls.write = [](void* c, HidapiDevice device, const uint8_t* data, size_t length) {
      auto* self = static_cast<SimulatedHidapi*>(c);
      HidOverlapped record{0, 0, self->event_};
      // The write waits up to kWriteTimeoutMs and returns the full length or -1.
      bool ok = self->sim_->WriteReport(device, data, static_cast<uint32_t>(length), record, kWriteTimeoutMs);
      return ok ? static_cast<int>(length) : -1;
    };
    calls.readTimeout = [](void* c, HidapiDevice device, uint8_t* data, size_t length, int ms) {
      auto* self = static_cast<SimulatedHidapi*>(c);
      HidOverlapped record{0, 0, self->event_};
      // The simulator gives the id byte too, so length + 1 bytes are read and the first is
      // dropped; the 66-byte buffer takes lengths up to 65, and longer ones return -1.
      uint8_t report[66] = {};
      if (length + 1 > sizeof report) return -1;
      // A failed or timed-out read returns 0, as hidapi does once its time-out has passed.
      if (!self->sim_->ReadReport(device, report, static_cast<uint32_t>(length + 1), record, ms)) return 0;
      std::copy(report + 1, report + 1 + length, data);
      return static_cast<int>(length);
    };
    return calls;
  }

 private:
  std::shared_ptr<SimHost> sim_;
  HidEvent event_;
};

class HidapiProtocolTest : public HidHostHidapiTest {
 protected:
  void SetUp() override {
    HidHostHidapiTest::SetUp();
    std::string error;
    // The simulator runs on a virtual clock.
    sim = MakeSimHost("clock=virtual", error);
    ASSERT_TRUE(sim) << error;
    simulated = std::make_unique<SimulatedHidapi>(sim);
    // Before each test, a hidapi host over the simulated table is installed and the altimeter
    // connects through it.
    InstallHidHost(MakeHidapiHost(simulated->Calls(), options));
    ASSERT_EQ(altimeter.Connect(nullptr, false), Connected);
  }
  void TearDown() override {
    // The altimeter closes before the base TearDown uninstalls the host.
    altimeter.Close();
    HidHostHidapiTest::TearDown();
  }
  std::shared_ptr<SimHost> sim;
  std::unique_ptr<SimulatedHidapi> simulated;
  CAltimeter altimeter;
};

TEST_F(HidapiProtocolTest, SettingsAreReadOverHidapi) {
  // Each of the 22 bytes gets a distinct value, so a shifted or dropped byte shows.
  for (size_t i = 0; i < 22; ++i) sim->devices[0]->settingsStore[i] = static_cast<uint8_t>(0xA0 + i);
  ASSERT_EQ(altimeter.ReadSettings(), Ok);
  for (size_t i = 0; i < 22; ++i) EXPECT_EQ(altimeter.settings.packet[i], 0xA0 + i) << "byte " << i;
  EXPECT_TRUE(trace.Has("Done."));
}

TEST_F(HidapiProtocolTest, AShortDownloadOverHidapi) {
  SimFlightComputer& device = *sim->devices[0];
  // The flash is filled with 0xFF, and the three 64-byte packets go at offsets 0, 64 and 128.
  std::fill(device.flash.begin(), device.flash.end(), 0xFF);
  const CFlashPacket packets[] = {RampPacket(2, 13200, 10), RampPacket(3, 13350, 10), RampPacket(2, 20000, 1)};
  for (size_t i = 0; i < 3; ++i) {
    std::array<uint8_t, 64> bytes = packets[i].ToBytes();
    std::copy(bytes.begin(), bytes.end(), device.flash.begin() + 64 * i);
  }
  // The download over hidapi must give back all three packets byte for byte.
  ASSERT_EQ(altimeter.ReadFlightMemory(nullptr), Ok);
  ASSERT_EQ(altimeter.packets.size(), 3u);
  for (size_t i = 0; i < 3; ++i) EXPECT_EQ(altimeter.packets[i].ToBytes(), packets[i].ToBytes()) << "packet " << i;
  EXPECT_EQ(altimeter.CountDataSets(), 2);
}

}  // namespace
