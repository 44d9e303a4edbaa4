#pragma once
// The signals that end the program. Their handlers only record the signal
// (and wake a waiting main flow through a self-pipe, which has its place in
// the wait); the main flow acts on it at its next look: the key routine's
// poll, the listen: wait for a telnet caller and the wait for a record
// file's lock. Interrupt and quit end the program as the signal would, after
// the exit handlers (terminal restored) and with the caller's line back in
// its own mode; hang-up and terminate end the session (the door: the record
// written back, exit code 0).
namespace platform {

// A terminate signal arrived (the key routine ends the session on it). The
// handlers for the hang-up and terminate signals are installed by
// InstallLineSignals (the program does so before anything else runs), else
// when the first host line opens; they only record the signal and wake a
// waiting main flow. Installing them also unblocks both signals.
bool TerminateRequested();
// A hang-up signal arrived: the caller's line is gone (a carrier loss).
bool HangupSignalled();
void InstallLineSignals();
bool LineSignalsInstalled();
// Around a child program: the OS's default handling, then ours again.
void SuspendLineSignals();
void ResumeLineSignals();
// Tests: forget a hang-up or terminate signal seen so far.
void ClearLineSignals();

// Handler side, async-signal-safe: the main flow's waits wake up.
void SignalWakeMainFlow();
// The descriptor that turns readable when a signal was recorded (-1: none);
// made at the first call.
int SignalWakeFd();

// Interrupt and quit (SIGINT, SIGQUIT): their handlers, installed with the
// first exit handler, record the signal here.
void RecordEndSignal(int sig);
int PendingEndSignal();  // the signal recorded, or 0

// The main flow, for a recorded interrupt or quit: the exit handlers, the
// caller's line back in its mode, then the end by that signal. Returns when
// none was recorded.
void ActOnInterrupt();

// What a hang-up or terminate does once a session runs (the door library
// sets it: the record written back, exit code 0). Until then, and when none
// is set, the program ends with exit code 0.
using SignalEndAction = void (*)();
void SetSignalEndAction(SignalEndAction action);
// ActOnInterrupt, then a recorded hang-up or terminate ends the session.
// Returns when no signal was recorded.
void ActOnSignals();
// The same where a look is only a courtesy (a file read): a hang-up or
// terminate before the session runs waits for the door's first real look,
// so that it too ends with the caller's record written back.
void ActOnSignalsOnceSessionRuns();

// Empties the wake descriptor (once the recorded signals are forgotten).
void SignalWakeDrain();

}  // namespace platform
