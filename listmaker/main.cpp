// The VelornList program: writes a recovery list from its text description, prints a
// list back in the same text form, cuts a list into parts that run one by one (and tells
// whether they may run side by side), and writes the rest of a list from one entry on.
#include <cstdint>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <string_view>

#include <imaging/Imaging.h>
#include "ListCheck.h"
#include "ListFile.h"
#include "ListSplit.h"
#include "ListText.h"
#include "SplitCheck.h"
#include "Messages.h"
#include <imaging/ImagingUtility.h>

namespace {

using namespace velorn::listmaker;
namespace messages = velorn::messages;

// These values are the program's exit status. A failure that reaches main as an exception also
// ends with 1, and CheckSplitFile returns its own 0 or 1 straight through, so changing a value
// here would put the two out of step.
constexpr int ExitOk = 0;
constexpr int ExitBadInput = 1;
constexpr int ExitUsage = 2;

// A raw string, so line breaks and backslashes print as they stand and the text begins right after
// the opening parenthesis. A closing parenthesis directly followed by a double quote would end the
// literal early.
constexpr std::string_view Usage = R"(Usage:
  VelornList TEXT LIST      write the recovery list LIST from the description in TEXT
  VelornList --dump LIST    print the recovery list LIST as a description
  VelornList --split N LIST cut LIST into N lists of consecutive entries written beside it
                            (set.vln gives set.1.vln ... set.N.vln); run in order, each in
                            a run of its own, they convert as LIST does in one run
  VelornList --split-check N LIST
                            tell whether the N parts of --split N may run side by side:
                            one line for each entry that reads (source or mask) or writes
                            a file that another part writes, and ends with 1 when any does
  VelornList --from N LIST OUT
                            write to OUT the entries of LIST from the Nth on, counted from
                            1 in list order; they convert as they do in one run of LIST.
                            After a run that an error ended at entry K, --from K+1 goes
                            on past it and --from K tries it again; N past the last entry
                            gives an empty list
  VelornList --check [-j N] LIST|TEXT
                            a dry run: reads every entry as the tool will (file names,
                            masks, settings, DDS settings left by earlier entries, shared
                            targets, targets read again) and loads every source, N at a
                            time; prints one line per finding and ends with 1 when an
                            entry would be skipped, refused or end the run. Writes nothing
  VelornList --help         print this text

A description holds one entry per line; blank lines and words starting with '#' are
skipped. An entry is a line of NAME=VALUE fields, for example

  source=textures/wall.png target=dds format=DXT5 mips=0 alpha=1 setting=0 cube=0 faces=0 volume=0 slices=0

  source    path of the image; its extension gives the source kind (.png, .jpg or .jpeg,
            .tga, .dds, .bmp, any case) and the rest is the base name. The tool reads the
            base name followed by the upper-case extension (textures/wall.PNG), or else
            the one file whose extension differs only in case (textures/wall.png).
  base, sourcekind
            instead of source: the base name as it stands and the kind as a name or number
  target    kind of file to write: png, jpg, tga, dds, bmp, or a number 0..255
  format    pixel format to convert to: a name (DXT5, A8R8G8B8, R8G8B8, Gray8, ...) or an
            id; 0 keeps the loaded format
  mips      DDS: mip levels to write; 0 makes the whole chain
  alpha     1: overwrite alpha from the mask file (target name followed by .alpha)
  setting   PNG compression level, JPEG quality, or 1 for run-length coded TGA and BMP
  cube, faces, volume, slices
            DDS: cube map flag and face count, volume flag and slice count
  unused5, unused6, padding
            optional: the two bytes the tool never reads and hex bytes stored behind the
            base name; 0 when left out

All fields but the optional ones are required. Quote a value that holds blanks
("my textures/wall.png"); inside quotes \" \\ and \xHH stand for a quote, a backslash
and any byte but \x00, which no file name can hold. A bad line stops the list from being
written; the errors name the lines.
)";

// Returns false when the file can't be opened, and text is then left as it was. Binary mode hands
// the bytes on without line-end translation, and an empty file gives an empty string, not a
// failure.
bool ReadTextFile(const std::string& path, std::string& text) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return false;
  text.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  return !file.bad();
}

// Parses the whole description before the list file is touched, so one faulty line is enough to
// keep anything from being written.
int WriteList(const std::string& textPath, const std::string& listPath) {
  std::string text;
  if (!ReadTextFile(textPath, text)) {
    std::cerr << messages::ListNotePrefix << imaging::FormatText(messages::CannotReadDescription, {textPath}) << '\n';
    return ExitBadInput;
  }
  const TParsedList parsed = ParseListText(text);
  if (!parsed.Errors.empty()) {
    // Every fault is printed, one per line of the description, so a user can correct them all
    // before the next run.
    for (const TTextError& error : parsed.Errors)
      std::cerr << imaging::FormatText(messages::TextFault, {textPath, error.Line, error.Message}) << '\n';
    std::cerr << messages::ListNotePrefix << imaging::FormatText(messages::ListNotWritten, {listPath}) << '\n';
    return ExitBadInput;
  }
  // Entries is complete only when Errors is empty, so this call has to stay behind the check
  // above.
  WriteListFile(listPath, parsed.Entries);
  return ExitOk;
}

int DumpList(const std::string& listPath) {
  // The list is read and the full text built before anything is printed, so an exception from
  // either step leaves standard output empty.
  std::cout << PrintListText(ReadListFile(listPath));
  // Buffered output may fail only when it is really written, for instance on a full disk. Flushing
  // first lets the stream test below see that failure and turn it into a non-zero exit.
  std::cout.flush();
  return std::cout ? ExitOk : ExitBadInput;
}

/// A part count or an entry number: decimal digits only, from 1 up to the largest entry
/// count a list holds.
bool ParseWholeNumber(std::string_view text, uint32_t& number) {
  if (text.empty()) return false;
  uint64_t value = 0;
  for (const char c : text) {
    // Signs, blanks and prefixes are refused along with letters: "+3", " 3" and "0x3" all fail.
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<uint64_t>(c - '0');
    // Testing after every digit keeps the 64-bit value from wrapping however long the input is: it
    // is at most 4294967295 before the next step. "4294967295" passes, while "4294967296" fails at
    // its last digit.
    if (value > UINT32_MAX) return false;
  }
  // Refuses "0" and "000"; leading zeros alone do no harm, so "007" gives 7.
  if (value < 1) return false;
  // number is assigned only on success, so a caller's initial value survives a refused text.
  number = static_cast<uint32_t>(value);
  return true;
}

// argc counts the program name and the option too, so 4 means exactly N and LIST follow.
int SplitList(int argc, char** argv) {
  if (argc != 4) {
    std::cerr << messages::ListNotePrefix << messages::SplitUsage << '\n';
    return ExitUsage;
  }
  uint32_t parts = 0;
  if (!ParseWholeNumber(argv[2], parts)) {
    std::cerr << messages::ListNotePrefix << imaging::FormatText(messages::BadPartCount, {argv[2]}) << '\n';
    return ExitUsage;
  }
  SplitListFile(argv[3], parts);
  return ExitOk;
}

int SplitCheck(int argc, char** argv) {
  uint32_t parts = 0;
  // The count is tested first, so argv[2] is parsed only when it exists.
  if (argc != 4 || !ParseWholeNumber(argv[2], parts)) {
    std::cerr << messages::ListNotePrefix << messages::SplitCheckUsage << '\n';
    return ExitUsage;
  }
  // parts is at least 1 here, as FindPartConflicts demands; it throws on 0.
  return CheckSplitFile(argv[3], parts);
}

int ListFrom(int argc, char** argv) {
  if (argc != 5) {
    std::cerr << messages::ListNotePrefix << messages::FromUsage << '\n';
    return ExitUsage;
  }
  uint32_t from = 0;
  if (!ParseWholeNumber(argv[2], from)) {
    std::cerr << messages::ListNotePrefix << imaging::FormatText(messages::BadEntryNumber, {argv[2]}) << '\n';
    return ExitUsage;
  }
  // from keeps the user's counting from 1; it is not turned into an index here.
  WriteListFrom(argv[3], from, argv[4]);
  return ExitOk;
}

int CheckList(int argc, char** argv) {
  uint32_t jobs = 1;
  // A bad number after -j makes this condition false, and with five arguments the next test fails
  // too, so control falls to the usage message.
  if (argc == 5 && std::string_view(argv[2]) == "-j" && ParseWholeNumber(argv[3], jobs)) return CheckListFile(argv[4], jobs);
  // jobs is still 1 here, because the number is parsed only in the five-argument form.
  if (argc == 3) return CheckListFile(argv[2], jobs);
  std::cerr << messages::ListNotePrefix << messages::CheckUsage << '\n';
  return ExitUsage;
}

int Run(int argc, char** argv) {
  // With no argument the view is empty, matches no option and ends at the usage text on standard
  // error.
  const std::string_view first = argc > 1 ? std::string_view(argv[1]) : std::string_view();
  if (argc == 2 && (first == "--help" || first == "-h")) {
    std::cout << Usage;
    return ExitOk;
  }
  if (argc == 3 && first == "--dump") return DumpList(argv[2]);
  // From here on the option alone picks the function, which checks its own argument count and
  // gives its own short usage message. A wrong count after --dump or --help gets the full text
  // instead.
  if (first == "--split") return SplitList(argc, argv);
  if (first == "--split-check") return SplitCheck(argc, argv);
  if (first == "--from") return ListFrom(argc, argv);
  if (first == "--check") return CheckList(argc, argv);
  // Refusing a leading dash keeps a mistyped option with one argument from being taken as a
  // description file. A file whose name starts with a dash can still be given as ./-name.
  if (argc == 3 && !first.starts_with("-")) return WriteList(argv[1], argv[2]);
  std::cerr << Usage;
  return ExitUsage;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    // The pixel format names come from the library's format table.
    imaging::InitImaging();
    const int code = Run(argc, argv);
    imaging::FreeImaging();
    return code;
  } catch (const imaging::EError& e) {
    std::cerr << messages::ListNotePrefix << e.Message() << '\n';
  } catch (const std::exception& e) {
    std::cerr << messages::ListNotePrefix << e.what() << '\n';
  }
  // Both handlers end here, so an exception gives 1, not the usage code 2.
  return ExitBadInput;
}
