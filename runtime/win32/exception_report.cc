// The Windows runtime's one frame around the driver, and its exception
// report. RunProtected runs the driver in a frame (RunInFrame,
// exception_frames.cc). A system exception (on this system a signal, made one
// by kernel32_standin_exceptions.cc) reaches ExceptionFilter, which classes it
// (exception_classes.cc) into an object from the runtime's heap
// (runtime_heap.cc); a failure of the runtime itself (a checked file operation
// of win32_files.cc, an exhausted heap) is raised as one by
// RaiseRunTimeFailure. The object comes back here (or, raised with no frame,
// straight to ReportException), the report goes out through the console
// writer, and EndProgram (win32_runtime.cc) adds the termination line.
#include "runtime/win32/exception_report.h"

#include "runtime/runtime.h"
#include "runtime/win32/console_writer.h"
#include "runtime/win32/exception_frames.h"
#include "runtime/win32/runtime_heap.h"

namespace {

// The report's notification: a debugger, if one is there, sees the run-time
// address and the message.
void NotifyDebugger(void* data) {
  auto* object = static_cast<ExceptionObject*>(data);
  const ULONG_PTR arguments[2] = {static_cast<ULONG_PTR>(object->RTLEXCPTADDR),
                                  reinterpret_cast<ULONG_PTR>(&object->FMESSAGE)};
  RaiseException(kDebuggerNotification, 0, 2, arguments);
}

struct RunArguments {
  void (*run)();
};

void CallRun(void* data) { static_cast<RunArguments*>(data)->run(); }

}  // namespace

void ReportException(ExceptionObject* object) {
  if (object->CAMEFROMRTL && !object->NESTED) {
    object->NESTED = true;
    ExceptionObject* caught = RunInFrame(NotifyDebugger, object);
    if (caught != nullptr && !IsReserveObject(caught)) ReleaseToHeap(caught);
  }
  object->EXCPTADDR = object->RTLEXCPTADDR;
  ShortText text("Exception occured: ");
  text.Append(object->FMESSAGE.Data(), object->FMESSAGE.Length());
  if (object->EXCPTADDR != 0) {
    text.Append(" at ", 4);
    AppendHexText(text, object->EXCPTADDR);
  }
  text.Append("\r\nProgram is terminated.", 24);
  TheConsoleWriter.Write(text.Data(), static_cast<DWORD>(text.Length()));
  TheConsoleWriter.Write("\r\n", 2);
  EndProgram(ReportStatus(*object));
}

// The driver's frame covers the whole run; its handler reports what reaches it.
void RunProtected(void (*run)()) {
  RunArguments arguments = {run};
  ExceptionObject* object = RunInFrame(CallRun, &arguments);
  if (object == nullptr) EndProgram(0);
  ReportException(object);
}
