/*
 * Adapts the program's device operations to the command line: ToolTaskHost turns each operation's
 * lines and questions into stream output, with questions answered from --yes. The ExitOf overloads
 * map operation outcomes to the tool's exit statuses. ConnectNormal and ConnectBootloader first
 * install the device host through AttachDevice, then connect with every line sent to standard
 * error. They end through Finish and EndWithoutDevice, which add the no-device advice.
 */
#include "tool/ToolDevice.h"

#include "base/MessageTexts.h"
#include "device/ConnectionRoutines.h"
#include "device/HidHostHidapi.h"

std::string PlainLine(const std::wstring& line) {
  std::string text = Narrow(line);
  // Only the '\r' is erased, and the next search starts at the '\n' left in its place, so
  // "a\r\nb\r\n" becomes "a\nb\n".
  for (size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at)) text.erase(at, 1);
  return text;
}

ToolTaskHost::ToolTaskHost(std::ostream& status, std::ostream& results, bool yes, std::ostream* progress)
    : status_(status), results_(results), yes_(yes), progress_(progress) {}

void ToolTaskHost::AppendLine(LineKind kind, const std::wstring& line) {
  switch (kind) {
    case LineKind::Status:
      status_ << PlainLine(line) << std::flush;
      break;
    case LineKind::Result:
      results_ << PlainLine(line) << std::flush;
      break;
    case LineKind::Progress:
      if (progress_) *progress_ << PlainLine(line) << std::flush;
      break;
  }
}

TaskAnswer ToolTaskHost::Ask(uint32_t stringId, uint32_t style) {
  // Both YesNo bits must be set. Only a DefaultNo question is printed, but the answer depends on
  // yes_ alone, whether or not it was printed.
  if ((style & TaskStyle::YesNo) == TaskStyle::YesNo) {
    if (style & TaskStyle::DefaultNo) status_ << PlainLine(MessageText(stringId) + L"\r\n") << std::flush;
    return yes_ ? TaskAnswer::Yes : TaskAnswer::No;
  }
  // A notice: the user reads it and the operation goes on.
  status_ << PlainLine(MessageText(stringId) + L"\r\n") << std::flush;
  return TaskAnswer::Ok;
}

TaskAnswer ToolTaskHost::AskText(const std::wstring& text, uint32_t style) {
  const bool question = (style & TaskStyle::YesNo) == TaskStyle::YesNo;
  // With --yes a question is answered without being shown; in every other case the text is written
  // first.
  if (question && yes_) return TaskAnswer::Yes;
  status_ << PlainLine(text + L"\r\n") << std::flush;
  return question ? TaskAnswer::No : TaskAnswer::Ok;
}

int ExitOf(SettingsOutcome outcome) {
  switch (outcome) {
    case SettingsOutcome::Done:
    case SettingsOutcome::DefaultsShown:
      return kExitOk;
    case SettingsOutcome::NotConnected:
      return kExitNoDevice;
    case SettingsOutcome::Declined:
    case SettingsOutcome::FormRefused:
      return kExitUsage;
    case SettingsOutcome::Failed:
      // Failed, like any value outside the cases, reaches the return below.
      break;
  }
  return kExitFailed;
}

int ExitOf(ControlOutcome outcome) {
  switch (outcome) {
    case ControlOutcome::Done:
      return kExitOk;
    case ControlOutcome::Declined:
      return kExitUsage;
    case ControlOutcome::NotConnected:
      return kExitNoDevice;
    case ControlOutcome::Failed:
      break;
  }
  return kExitFailed;
}

int ExitOf(ClearOutcome outcome) {
  if (outcome == ClearOutcome::Done) return kExitOk;
  if (outcome == ClearOutcome::Declined) return kExitUsage;
  return outcome == ClearOutcome::NotConnected ? kExitNoDevice : kExitFailed;
}

int EndWithoutDevice(ToolContext& context, int status) {
  std::string advice = DeniedNodeAdvice(CurrentHidHost());
  // With no advice, the caller's status passes through unchanged; with advice, the status becomes
  // kExitNoDevice whatever was passed.
  if (advice.empty()) return status;
  context.err << advice << std::flush;
  return kExitNoDevice;
}

namespace {

int Finish(ToolContext& context, ConnectResult result) {
  if (result == Connected) return kExitOk;
  context.err << kAltimeterNotFound << "\n";
  return EndWithoutDevice(context);
}

}  // namespace

int ConnectNormal(ToolContext& context, CAltimeter& altimeter) {
  if (!context.AttachDevice()) return kExitUsage;
  // Status and results both go to err and no --yes is passed, so any question during connecting is
  // answered No.
  ToolTaskHost status(context.err, context.err);
  return Finish(context, ConnectNormalDevice(altimeter, status));
}

int ConnectBootloader(ToolContext& context, CAltimeter& altimeter) {
  if (!context.AttachDevice()) return kExitUsage;
  ToolTaskHost status(context.err, context.err);
  // A firmware sent into the bootloader is not there yet: no device this time.
  return Finish(context, ConnectBootloaderDevice(altimeter, status));
}
