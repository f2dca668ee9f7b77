// The program's entry: brings the modules up in their fixed order, turns
// defaults, the settings file and the switches into the Settings, opens the
// modem's port, runs the command loop, and ends the run as the outcome of
// the step that ended it says.
#include "app/command_line.h"
#include "app/command_loop.h"
#include "app/debug_trace.h"
#include "app/messages.h"
#include "app/settings.h"
#include "app/settings_store.h"
#include "app/standard_streams.h"
#include "serial/irq_routing.h"
#include "serial/uart_port.h"
#include "support/exit_chain.h"
#include "support/fatal_report.h"
#include "support/hw/uart_regs.h"
#include "support/keyboard.h"
#include "support/platform/platform.h"
#include "support/runtime.h"

namespace {

constexpr uint16_t kRxBufferCapacity = 1024;
constexpr uint16_t kTxBufferCapacity = 128;
// The exit chain's nodes (one a registration, a few bytes each).
constexpr uint16_t kExitNodesRoom = 64;
// A second of receive time-out, in BIOS ticks (about 18.2 a second).
constexpr uint16_t kTicksPerSecond = 18;

// Live for the whole run; ClosePortAtExit destroys the port.
UartPort ModemPort;
CommandLine command_line;
// Debug mode's trace of the line, on the error stream.
DebugTrace line_trace(StdErr);
platform::ExitProc kept_exit_proc = nullptr;

bool IsSwitch(const ShortString& argument) {
  return !argument.Empty() && (argument[0] == '-' || argument[0] == '/');
}

// Exit procedure: the UART's interrupts off, its IRQ masked and unhooked,
// the buffers released, before any earlier module cleans up.
void ClosePortAtExit() {
  platform::ExitSlot = kept_exit_proc;
  ModemPort.Done();
}

// Passed on at once: a reason line the platform writes next, straight to
// handle 2, must follow the note it explains.
void TraceNote(const char* text) {
  line_trace.Note(ShortString(text));
  StdErr.Flush();
}

// The Settings of the run from the defaults, the settings file and the
// switches, saved on -W; the error stream then points at its destination.
// ending tells whether the run ends here (a switch's error or end, a failed
// save, no modem command) or goes on with the first command, which the
// command line gives next.
Settings Configure(CommandLine& arguments, Outcome& ending) {
  Settings settings;
  SetDefaults(settings);
  LoadSettings(settings);
  // The command line's own text: a switch's error views it.
  const ShortString* argument = &arguments.NextArgument();
  for (; IsSwitch(*argument); argument = &arguments.NextArgument()) {
    ending = ApplySwitch(settings, *argument, arguments.ArgumentNumber());
    if (ending.EndsRun()) return settings;
  }
  // Saved before the port defaults are filled in, so that an IRQ or address
  // never given keeps meaning the port's default on the next run.
  if (settings.WriteSettings) {
    ending = SaveSettings(settings);
    if (ending.EndsRun()) return settings;
  }
  SetErrorFile(settings.ErrorFile);
  // The trace begins with what the run uses, where the rest of it goes.
  if (platform::kTracesSettingsFiles && settings.DebugMode) TraceSettingsFiles(line_trace);
  if (argument->Empty()) {
    if (settings.WriteSettings) {
      ending = Outcome::Ending(Outcome::Kind::kMessage, exit_code::kSuccess);
      ending.text = message::kSettingsUpdated;
    } else {
      ending = Outcome::Error(exit_code::kNothingToDo, message::kNothingToDo, true);
    }
    return settings;
  }
  arguments.Unread();
  ApplyPortDefaults(settings);
  ending = Outcome::GoOn();
  return settings;
}

// Creates and opens the one port the run talks through. A port that cannot
// be built or hooked is not detected here: its first send fails, which the
// command loop reports.
void OpenModemPort(const Settings& settings) {
  // What the platform finds while it opens the port is part of the trace.
  if (settings.DebugMode) platform::TraceNoteSlot = TraceNote;
  kept_exit_proc = platform::ExitSlot;
  platform::ExitSlot = ClosePortAtExit;
  ModemPort.Init(IrqIndexOf(settings.ComPortIRQ), settings.ComPortAddr,
                 settings.BaudRate, uart::LCR_8N1, kRxBufferCapacity, kTxBufferCapacity);
  ModemPort.SetRxTimeout(static_cast<uint16_t>(settings.RxTimeout * kTicksPerSecond));
  ModemPort.Open();
  if (settings.DebugMode) ModemPort.Trace = &line_trace;
}

}  // namespace

// The port's two buffers and the exit chain's nodes: all a run allocates.
extern const uint16_t platform::ProgramHeapNeed = kRxBufferCapacity + kTxBufferCapacity + kExitNodesRoom;

void ProgramMain() {
  // Starts the debug trace's clock where the platform counts from its
  // first reading.
  platform::RunClock();
  RuntimeStartup();
  AllocationFailureHookInit();
  platform::ConsoleInit();
  ExitChainInit();
  FatalReportInit();
  KeyboardInit();
  command_line.Init();
  StandardStreamsInit();

  Outcome ending;
  const Settings settings = Configure(command_line, ending);
  if (ending.EndsRun()) EndRun(ending, settings.JsonOutput);
  OpenModemPort(settings);
  const LoopModes modes = {settings.ContinueMode, settings.ResultMode, settings.JsonOutput};
  EndRun(RunCommandLoop(ModemPort, command_line, modes), settings.JsonOutput);
}
