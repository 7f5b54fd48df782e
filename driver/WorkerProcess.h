// The tool started as a worker: converts the entries its parent sends, one at a time.
#pragma once

namespace velorn {

/// The hidden first argument that starts the tool as a worker.
inline constexpr const char* WorkerArgument = "--velorn-worker";

/// The flags of the run a worker follows, behind WorkerArgument: -k, and -q for notes.
inline constexpr const char* WorkerKeepGoingArgument = "-k";
inline constexpr const char* WorkerQuietArgument = "-q";
/// Followed by the report's folder: the worker makes report rows and thumbnails.
inline constexpr const char* WorkerReportArgument = "--report";

/// Followed by the rest of the arguments: the run's texture options as option and value
/// pairs (TDriverState::TextureArguments).
inline constexpr const char* WorkerTextureArgument = "--texture";

/// Descriptors of a worker: tasks arrive on standard input, results leave on this one.
inline constexpr int WorkerResultDescriptor = 3;

/// The worker's whole life: reads tasks until its parent closes the stream, converts each
/// entry with the settings the task gives and sends its outcome back (what it would print,
/// with the notes it wrote), for the parent to finish the entry. Ends after an entry an
/// error escaped, since the library's state after such an error is not one a run ever
/// continues from. Returns the exit code.
int RunWorker(int argc, char** argv);

}  // namespace velorn
