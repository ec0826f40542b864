/*
 * Keeps the process's one current HidHost in a static slot behind a mutex. The first query with
 * none installed makes the platform host, and InstallHidHost replaces it.
 */
#include "device/HidHost.h"

#include <mutex>

namespace {

struct HostSlot {
  std::mutex mutex;
  std::shared_ptr<HidHost> host;
};

HostSlot& Slot() {
  static HostSlot slot;
  return slot;
}

}  // namespace

void MakeHidHostSlot() { Slot(); }

std::shared_ptr<HidHost> CurrentHidHostShared() {
  HostSlot& slot = Slot();
  std::lock_guard<std::mutex> lock(slot.mutex);
  if (!slot.host) slot.host = MakePlatformHidHost();
  return slot.host;
}

HidHost& CurrentHidHost() { return *CurrentHidHostShared(); }

void InstallHidHost(std::shared_ptr<HidHost> host) {
  HostSlot& slot = Slot();
  std::lock_guard<std::mutex> lock(slot.mutex);
  slot.host = std::move(host);
}
