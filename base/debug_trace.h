#ifndef JRN_BASE_DEBUG_TRACE_H_
#define JRN_BASE_DEBUG_TRACE_H_

namespace jrn::base {

// printf-style text straight to the debugger output (standard error).
void DebugTraceA(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Wide form; the format follows StringW::Format.
void DebugTraceW(const char16_t* format, ...);

}  // namespace jrn::base

#endif  // JRN_BASE_DEBUG_TRACE_H_
