// Signals that end a run: SIGINT, SIGTERM and SIGHUP only ask the frame loop to stop, so that the
// run still ends through the shutdown sequence and finishes its outputs (WAV header, miss file,
// recording, exit report). Once one is caught, each of the three acts as it would by default: a run
// stuck in its shutdown can still be killed, from the terminal or by another program. SIGPIPE is
// ignored: a reader that quits turns writes into errors that are reported, instead of killing the
// run half-way.
#pragma once

void stop_signals_install();
// The signal that asked the run to stop, or 0; the first one caught, whatever comes after it.
int stop_signal_caught();
// Its usual name ("SIGINT"), for the report line.
const char *stop_signal_name(int sig);
