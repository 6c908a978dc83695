// Signals that end a run: SIGINT, SIGTERM and SIGHUP only ask the run to stop (base/stop_request.h),
// so that it still ends through the shutdown sequence and finishes its outputs (WAV header, miss
// file, recording, exit report); a wait on an output or a lock gives up soon after. Once one is
// caught, each of the three ends the run at once, as it would by default, after removing the
// temporary file of an output being written: a run stuck in its shutdown can still be killed, from
// the terminal or by another program. SIGPIPE is ignored: a reader that quits turns writes into
// errors that are reported, instead of killing the run half-way.
#pragma once

void stop_signals_install();
