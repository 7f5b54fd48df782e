// The usage text; the pixel formats come from the library's own table, so the list is
// always the one the tool converts to.
#include "Usage.h"

#include <cstdint>
#include <ostream>
#include <string>

#include <imaging/Imaging.h>
#include "RecoveryList.h"
#include "Version.h"

namespace velorn {

namespace {

// A raw string, printed exactly as laid out here, line breaks included. It ends with the heading
// of the kinds table, whose rows PrintUsage writes straight after it. The encoder modes, filter
// names and threshold range are spelled out by hand, while the parsing in TextureOptions.cpp takes
// them from its own code and the library's filter table; a change there has to be repeated in this
// text.
constexpr const char* Options = R"(Usage: VelornTool -vln LIST [-d] [-dvln] [-j [N]] [-k] [--exit-status] [-q] [--report DIR]
                  [--dxt MODE] [--mip-filter NAME] [--srgb] [--alpha-coverage T] [--normal-map]
       VelornTool --view FILE [OUT]
       VelornTool -h | --help | --version

Converts the image files named by the recovery list LIST (made from a text description
with VelornList) and prints one line per entry, then the number of files converted.

  -vln LIST       the recovery list to convert; the file must exist
  -d              delete each source file and mask file once its target is written
  -dvln           delete the recovery list once it has been read (as the last argument
                  -d and -dvln count only directly after the list's file name)
  -j [N]          convert with N worker processes (at most 1024); -j alone or -j 0: one
                  per processor. The report and files are those of a run without -j
  -k, --keep-going
                  an error that would end the run ends only its entry, which prints
                  "ERROR(100): " (loading) or "ERROR(102): " (saving) and the error on
                  standard error; the run goes on
  --exit-status   end with an exit code that says how the run went (below); without it
                  the exit code is always 0
  -q, --quiet     no notes on standard error (nor the errors -k passes over)
  --report DIR    after the run, DIR/report.csv (a row of figures per entry: sizes,
                  formats, mip levels, the PSNR of the written file read back, bytes,
                  seconds) and DIR/index.html (a page with the worst textures first,
                  their thumbnails, error maps and mip levels); the report on standard
                  output and the files written stay as they are
  --view FILE [OUT]
                  write a contact sheet of every image FILE holds (mip levels, cube
                  faces, volume slices, frames), labelled, to OUT (FILE.png when not
                  given; its extension picks the format)
  --dxt MODE      the DXT1, DXT3 and DXT5 encoder: standard (the default), high (fitted
                  endpoints, about 2.5 dB closer on photographs) or best (a cluster
                  fit on top, slower still)
  --mip-filter NAME
                  the kernel of the DDS mip levels: box, triangle (the default),
                  cosine, hermite, quadratic, gaussian, bspline, lanczos3, mitchell or
                  catmullrom
  --srgb          mip levels filtered in linear light (the colours read as sRGB)
  --alpha-coverage T
                  every mip level keeps level 0's share of texels with alpha >= T
                  (1..255), so that alpha-tested cut-outs keep their shape
  --normal-map    the colours are normals: mip levels renormalised to unit length
  -h, --help      print this text
  --version       print the tool's version

Options may be written in any case and, but for -vln, -d and -dvln, stand anywhere.

Kinds of file (the entry's source and target kinds):
)";

// The line break directly after the opening parenthesis is part of the text and puts a blank line
// between the last pixel format and this heading.
constexpr const char* ExitCodes = R"(
Exit codes with --exit-status:
  0    every entry converted
  1    at least one entry skipped (its source does not exist) or refused
  2    the list could not be read, the command line was wrong, or an error ended the run
  129, 130, 143
       the run was ended by SIGHUP, SIGINT or SIGTERM (its temporary files removed)
--view ends with 0 when the sheet was written and 1 when the file could not be shown.

Notes on standard error (a missing source and the files of its folder it may mean, a
mask that is missing or of another size than the image, a setting a format replaced,
settings still in force from an earlier entry, ignored arguments) never change the report
on standard output; -q silences them.

The README of the project describes the tool, the recovery list and VelornList in full.
)";

}  // namespace

// Writes fixed text, the kinds table, the formats table and fixed text again, in that order,
// because each block ends where the next one's heading or rows begin. The stream's state is not
// checked, and ending the program is left to the caller.
void PrintUsage(std::ostream& out) {
  out << Options;
  // The first kind with an empty extension ends the table, so kinds have to be numbered from 1
  // without gaps: an empty one in the middle would hide those after it. That empty answer is also
  // the loop's only end, since a uint8_t counter wraps from 255 to 0. The cast to int prints the
  // kind as a number instead of a character.
  for (uint8_t kind = 1; !KindExtension(kind).empty(); ++kind)
    out << "  " << int(kind) << "  " << KindExtension(kind) << '\n';
  out << "\nPixel formats an entry may convert to (format id and name; 0 keeps the loaded format):\n";
  // Format 1 is written by hand under the name of A8R8G8B8, which is why the loop below starts at
  // 2. Its four spaces after the digit match the five-character column used there.
  out << "  1    the default format, " << imaging::PixelFormatName(imaging::A8R8G8B8) << '\n';
  // Tries every id up to 255. Unlike the kinds above, ids may have gaps, because an id the library
  // does not know is passed over and the search goes on.
  for (int32_t id = 2; id < 256; ++id) {
    // Needed only to make the call; the answer used is whether the query succeeds.
    imaging::TImageFormatInfo info{};
    if (!imaging::QueryFormatInfo(id, info)) continue;
    std::string number = std::to_string(id);
    // Pads the id to five characters so that the names line up: "21" gets three spaces and "255"
    // two. No id here is long enough to be cut.
    number.resize(5, ' ');
    out << "  " << number << imaging::PixelFormatName(id) << '\n';
  }
  out << ExitCodes;
}

}  // namespace velorn
