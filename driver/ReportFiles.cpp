// The files of --report made from the rows: report.csv, one line per entry in list order,
// and index.html, one page that needs neither network nor script: the entries that did not
// convert, the worst converted ones with their thumbnails, and a line for each of them.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "BatchReport.h"
#include "ContactSheet.h"
#include "Diagnostics.h"

namespace velorn {

namespace {

// The words one result goes by: Csv for report.csv and the page's summary counts, Page for the
// result column of the page's table. Both are written out as they stand, without CsvField or Html,
// so a Csv text must hold no comma or quote and a Page text nothing that needs escaping in HTML.
struct TResultName {
  TRowResult Result;
  const char* Csv;
  const char* Page;
};

// ReportPage indexes its counters by the numeric value of TRowResult and prints counter i beside
// row i, so the rows must stand in the order of the enumerators' values, counted from 0. A new
// result needs a row here too, or its value would index past the counters, whose number is taken
// from this table.
constexpr std::array<TResultName, 6> ResultNames{{
    {TRowResult::Converted, "converted", "converted"},
    {TRowResult::Skipped, "skipped", "skipped: no source"},
    {TRowResult::LoadFailed, "load failed", "ERROR(100): not loaded"},
    {TRowResult::SaveFailed, "save failed", "ERROR(102): not written"},
    {TRowResult::EndedRun, "ended the run", "an error ended the run"},
    {TRowResult::NotReached, "not reached", "not reached"},
}};

// Searches by value rather than by position, so unlike the counters of ReportPage it does not rest
// on the order of the table.
const TResultName& NameOf(TRowResult result) {
  for (const TResultName& name : ResultNames)
    if (name.Result == result) return name;
  // A value without a row gets the words of the last one, "not reached".
  return ResultNames.back();
}

// The value with that many digits after the point, so 2.5 with 3 digits gives "2.500". Infinity is
// caught first because the C library may spell it in more than one way; the CSV shows it as "inf",
// while Decibels turns it into "exact" before it gets here.
std::string Fixed(double value, int digits) {
  if (std::isinf(value)) return "inf";
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.*f", digits, value);
  return buffer;
}

// An empty string when the value is not known, so that a reader of the CSV can tell a missing
// figure from a real 0.
std::string Number(int64_t value, bool shown) { return shown ? std::to_string(value) : std::string(); }

// ---- CSV ------------------------------------------------------------------------------

std::string CsvField(const std::string& text) {
  // The quoting is decided on the printable form, since that is the text that ends up in the
  // field.
  const std::string printable = Printable(text);
  // Plain text goes out bare; a comma, a quote or a leading blank calls for quotes, the blank
  // because some readers trim it from a bare field.
  if (printable.find_first_of(",\"") == std::string::npos && (printable.empty() || printable.front() != ' ')) return printable;
  std::string quoted = "\"";
  // A quote inside a quoted field is doubled: say "hi" becomes "say ""hi""".
  for (const char c : printable) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
  return quoted + "\"";
}

// The 21 column names must match, in number and order, the fields ReportCsv lists for a row;
// nothing checks this, so a column is added or moved in both places.
constexpr const char* CsvHeader =
    "entry,source,target,result,reason,source_width,source_height,source_format,source_bytes,target_width,"
    "target_height,target_format,mip_levels,layout,psnr_rgb,psnr_alpha,worst_block_rmse,worst_block_x,"
    "worst_block_y,bytes_written,seconds\n";

// ---- The page -------------------------------------------------------------------------

std::string Html(const std::string& text) {
  // The escapes are built in one pass into a new string, so the & of an escape is not escaped
  // again: a<b gives a&lt;b. Both kinds of quote are covered, which lets the result stand inside
  // an attribute, as the alt text in Image does.
  std::string escaped;
  for (const char c : Printable(text)) {
    switch (c) {
      case '&': escaped += "&amp;"; break;
      case '<': escaped += "&lt;"; break;
      case '>': escaped += "&gt;"; break;
      case '"': escaped += "&quot;"; break;
      case '\'': escaped += "&#39;"; break;
      default: escaped += c;
    }
  }
  return escaped;
}

// An infinite PSNR means no error at all, which reads better as a word than as a number of
// decibels.
std::string Decibels(double psnr) { return std::isinf(psnr) ? "exact" : Fixed(psnr, 2) + " dB"; }

std::string SizeOf(int32_t width, int32_t height) { return std::to_string(width) + "x" + std::to_string(height); }

/// Text padded with blanks to a width, on the left when right-aligned (numbers).
std::string Padded(const std::string& text, size_t width, bool right = false) {
  // The comparison comes before the subtraction because the sizes are unsigned and would wrap
  // round. Text already wider than the column is kept whole and pushes the rest of its line to the
  // right.
  const std::string blanks(text.size() < width ? width - text.size() : 0, ' ');
  return right ? blanks + text : text + blanks;
}

// The blanks go inside the span, so that only the visible text is measured and not the tag around
// it. Cards leave width at 0 for no padding; the full list asks for 9, which gives "1.234 s" two
// blanks in front.
std::string Seconds(const TReportRow& row, size_t width = 0) {
  return "<span class=\"seconds\">" + Padded(Fixed(row.Seconds, 3) + " s", width, true) + "</span>";
}

std::string WorstBlock(const TReportRow& row) {
  return Fixed(row.WorstBlockRmse, 2) + " at " + std::to_string(row.WorstBlockX) + "," + std::to_string(row.WorstBlockY);
}

std::string Image(uint32_t entry, const char* which, int32_t width, int32_t height, const std::string& alt) {
  std::string tag = "<img src=\"" + ThumbnailName(entry, which) + "\"";
  int32_t thumbWidth = 0, thumbHeight = 0;
  // The displayed size is worked out from the image's full size and the box, without opening the
  // thumbnail file.
  ThumbnailSize(width, height, ThumbnailBox, thumbWidth, thumbHeight);
  // With the size in the tag the browser can reserve the space before a lazily loaded picture
  // arrives, so the page does not jump. A size that came out as 0 is left out.
  if (thumbWidth > 0) tag += " width=\"" + std::to_string(thumbWidth) + "\" height=\"" + std::to_string(thumbHeight) + "\"";
  return tag + " alt=\"" + Html(alt) + "\" loading=\"lazy\">";
}

// The checkerboard behind the card images shows through where a picture is transparent, and
// pixelated scaling keeps single pixels visible. The stops of the legend are shares of 64 levels,
// the value the page gives for full red: 1.6% is about 1 level, 12.5% is 8 and 37.5% is 24. They
// have to follow the colours the error map is drawn with.
constexpr const char* PageStyle = R"(<style>
body { font: 14px/1.4 system-ui, sans-serif; margin: 1.5em; color: #1b1b1b; background: #fafafa; }
h1 { font-size: 1.5em; margin-bottom: 0.2em; }
h2 { font-size: 1.2em; margin-top: 1.6em; border-bottom: 1px solid #ccc; }
table { border-collapse: collapse; }
th, td { padding: 2px 8px; text-align: left; vertical-align: top; border-bottom: 1px solid #e3e3e3; }
td.n { text-align: right; font-variant-numeric: tabular-nums; }
.card { display: inline-block; vertical-align: top; margin: 0 12px 16px 0; padding: 8px 10px; background: #fff;
        border: 1px solid #ddd; border-radius: 4px; }
.card h3 { font-size: 1em; margin: 0 0 6px 0; }
.card figure { display: inline-block; margin: 0 6px 0 0; vertical-align: top; }
.card figcaption { font-size: 12px; color: #555; }
.card img { image-rendering: pixelated; background-color: #ccc;
            background-image: linear-gradient(45deg, #999 25%, transparent 25%, transparent 75%, #999 75%),
                              linear-gradient(45deg, #999 25%, transparent 25%, transparent 75%, #999 75%);
            background-size: 16px 16px; background-position: 0 0, 8px 8px; }
.card table { font-size: 12px; margin-top: 4px; }
.bad { color: #b00020; font-weight: bold; }
.legend { display: inline-block; width: 256px; height: 12px; vertical-align: middle; border: 1px solid #999;
          background: linear-gradient(to right, #000 0%, #000060 1.6%, #00a0ff 12.5%, #ffe600 37.5%, #ff0000 100%); }
.seconds { color: #666; }
pre.all { font-size: 12px; line-height: 1.35; }
</style>
)";

/// What the rows of the strip are, for its caption.
std::string StripRows(const TReportRow& row) {
  // rfind with position 0 can match only at the start, which makes this a prefix test; whatever
  // follows the prefix in Layout does not matter. The wording of Layout is therefore relied on
  // here.
  if (row.Layout.rfind("cube map", 0) == 0) return "(a row per face, +X to -Z)";
  if (row.Layout.rfind("volume", 0) == 0) return "(a row per level; level:slice)";
  return "";
}

// Appends the card of one converted row to page. Its id, such as e42 for entry 42, is what the
// full list links to, so both must build it alike. ReportPage calls this only for rows with
// Thumbnails set, as the card refers to their picture files.
void Card(std::string& page, const TReportRow& row) {
  const std::string id = "e" + std::to_string(row.Entry);
  page += "<div class=\"card\" id=\"" + id + "\">\n<h3><a href=\"#" + id + "\">#" + std::to_string(row.Entry) + "</a> " +
          Html(row.Source) + " &rarr; " + Html(row.Target) + "</h3>\n";
  page += "<figure>" + Image(row.Entry, SourceThumbnail, row.SourceWidth, row.SourceHeight, "source") +
          "<figcaption>source</figcaption></figure>";
  page += "<figure>" + Image(row.Entry, TargetThumbnail, row.TargetWidth, row.TargetHeight, "written") +
          "<figcaption>written, read back</figcaption></figure>";
  // The error map is sized by the target, not the source, like the picture of the written file
  // next to it.
  page += "<figure>" + Image(row.Entry, ErrorThumbnail, row.TargetWidth, row.TargetHeight, "error map") +
          "<figcaption>error of level 0</figcaption></figure>\n";
  // The strip gets no width and height, unlike the three pictures above, which go through Image.
  if (HasStrip(row))
    page += "<figure><img src=\"" + ThumbnailName(row.Entry, LevelsThumbnail) +
            "\" alt=\"every image\" loading=\"lazy\"><figcaption>every image of the file: mip levels from 0 " +
            StripRows(row) + "</figcaption></figure>\n";
  page += "<table>\n<tr><th>PSNR RGB</th><td>" + Decibels(row.PsnrRgb) + "</td><th>PSNR alpha</th><td>" +
          Decibels(row.PsnrAlpha) + "</td></tr>\n";
  page += "<tr><th>worst 4x4 block</th><td>" + WorstBlock(row) + "</td><th>written</th><td>" +
          std::to_string(row.BytesWritten) + " bytes</td></tr>\n";
  page += "<tr><th>source</th><td>" + Html(row.SourceFormat) + " " + SizeOf(row.SourceWidth, row.SourceHeight) +
          "</td><th>target</th><td>" + Html(row.TargetFormat) + " " + SizeOf(row.TargetWidth, row.TargetHeight) +
          "</td></tr>\n";
  page += "<tr><th>images</th><td>" + std::to_string(row.MipLevels) + " mip level" + (row.MipLevels == 1 ? "" : "s") +
          ", " + Html(row.Layout) + "</td><th>time</th><td>" + Seconds(row) + "</td></tr>\n</table>\n</div>\n";
}

}  // namespace

std::string ReportCsv(const std::vector<TReportRow>& rows) {
  std::string csv = CsvHeader;
  for (const TReportRow& row : rows) {
    // A format name is present only if the image was loaded, so it decides whether the source's
    // sizes are figures or blanks; the target's format does the same for what was read back.
    const bool loaded = !row.SourceFormat.empty();
    const bool readBack = !row.TargetFormat.empty();
    // Entries that were not reached, and the one that ended the run, get a blank time rather than
    // 0.000.
    const bool ran = row.Result != TRowResult::NotReached && row.Result != TRowResult::EndedRun;
    // In the order of CsvHeader. An unknown figure stays in the list as an empty string, so later
    // columns keep their places. A negative byte count stands for unknown, while 0 is printed.
    const std::vector<std::string> fields{
        std::to_string(row.Entry),
        CsvField(row.Source),
        CsvField(row.Target),
        NameOf(row.Result).Csv,
        CsvField(row.Reason),
        Number(row.SourceWidth, loaded),
        Number(row.SourceHeight, loaded),
        CsvField(row.SourceFormat),
        Number(row.SourceBytes, loaded && row.SourceBytes >= 0),
        Number(row.TargetWidth, readBack),
        Number(row.TargetHeight, readBack),
        CsvField(row.TargetFormat),
        Number(row.MipLevels, readBack),
        CsvField(row.Layout),
        row.Measured ? Fixed(row.PsnrRgb, 3) : std::string(),
        row.Measured ? Fixed(row.PsnrAlpha, 3) : std::string(),
        row.Measured ? Fixed(row.WorstBlockRmse, 3) : std::string(),
        Number(row.WorstBlockX, row.Measured),
        Number(row.WorstBlockY, row.Measured),
        Number(row.BytesWritten, row.BytesWritten >= 0),
        ran ? Fixed(row.Seconds, 3) : std::string(),
    };
    for (size_t i = 0; i < fields.size(); ++i) {
      if (i > 0) csv += ',';
      csv += fields[i];
    }
    csv += '\n';
  }
  return csv;
}

// Builds the whole page in memory. The two lists hold pointers into rows, so sorting moves no row,
// and the entries that did not convert stay in list order.
std::string ReportPage(const std::vector<TReportRow>& rows, const std::string& listName) {
  std::vector<const TReportRow*> converted;
  std::vector<const TReportRow*> failed;
  std::array<size_t, ResultNames.size()> counts{};
  for (const TReportRow& row : rows) {
    ++counts[size_t(row.Result)];
    (row.Result == TRowResult::Converted ? converted : failed).push_back(&row);
  }
  // A stable sort keeps rows that are equally bad in list order, so the same rows give the same
  // page.
  std::stable_sort(converted.begin(), converted.end(),
                   [](const TReportRow* a, const TReportRow* b) { return WorseRow(*a, *b); });
  // The number of cards to come, needed before they are written because the heading paragraph
  // names it.
  const size_t cards = static_cast<size_t>(
      std::count_if(converted.begin(), converted.end(), [](const TReportRow* row) { return row->Thumbnails; }));

  std::string page = "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<title>Conversion report: " +
                     Html(listName) + "</title>\n" + PageStyle + "</head>\n<body>\n";
  page += "<h1>Conversion report</h1>\n<p>List <b>" + Html(listName) + "</b>: " + std::to_string(rows.size()) +
          " entries; ";
  // Results with a count of 0 are listed too, as in "3 converted, 1 skipped, 0 load failed".
  for (size_t i = 0; i < ResultNames.size(); ++i)
    page += std::string(i == 0 ? "" : ", ") + std::to_string(counts[i]) + " " + ResultNames[i].Csv;
  page += ". Every figure is also in <a href=\"report.csv\">report.csv</a>.</p>\n";

  page += "<h2>Entries that did not convert (" + std::to_string(failed.size()) + ")</h2>\n";
  if (failed.empty()) {
    page += "<p>None.</p>\n";
  } else {
    page += "<table>\n<tr><th>#</th><th>source</th><th>target</th><th>result</th><th>reason</th></tr>\n";
    for (const TReportRow* row : failed)
      page += "<tr><td class=\"n\">" + std::to_string(row->Entry) + "</td><td>" + Html(row->Source) + "</td><td>" +
              Html(row->Target) + "</td><td class=\"bad\">" + NameOf(row->Result).Page + "</td><td>" +
              Html(row->Reason) + "</td></tr>\n";
    page += "</table>\n";
  }

  page += "<h2>The worst converted entries</h2>\n<p>";
  // With 20 cards for 300 converted entries this reads "The 20 worst of 300 converted entries",
  // which holds as long as the thumbnails went to the rows WorseRow puts first.
  page += cards == converted.size() ? std::string("Every converted entry, ")
                                    : "The " + std::to_string(cards) + " worst of " + std::to_string(converted.size()) +
                                          " converted entries, ";
  page += "worst first: the lower of the two PSNRs of level 0, read back from the written file, against the image "
          "the save was given. Error map: <span class=\"legend\"></span> black where exact, then blue, yellow and "
          "red for 64 levels off and more.</p>\n";
  for (const TReportRow* row : converted)
    if (row->Thumbnails) Card(page, *row);

  // The full list is preformatted text, not a table: a table of ten thousand rows takes a
  // browser seconds to lay out, lines of text next to nothing.
  page += "<h2>All converted entries, worst first (" + std::to_string(converted.size()) + ")</h2>\n<pre class=\"all\">";
  // The widths here are repeated in the loop below and must be changed together with it, or the
  // headings no longer stand over their columns.
  page += "<b>" + Padded("#", 8, true) + "  " + Padded("format", 14) + Padded("size", 12) + Padded("mips", 4, true) +
          Padded("PSNR RGB", 12, true) + Padded("PSNR alpha", 12, true) + Padded("worst block", 22, true) +
          Padded("bytes", 12, true) + "  " + Padded("time", 9, true) + "  source &rarr; target</b>\n";
  for (const TReportRow* row : converted) {
    const std::string number = std::to_string(row->Entry);
    // Padded is not used for the number because it would count the bytes of the link around it.
    // The blanks stay outside the link: entry 42 gets six of them.
    const std::string padding(number.size() < 8 ? 8 - number.size() : 0, ' ');
    // Only an entry with a card is linked, since for the others the page has no such id.
    page += padding + (row->Thumbnails ? "<a href=\"#e" + number + "\">" + number + "</a>" : number) + "  " +
            Padded(Html(row->TargetFormat), 14) + Padded(SizeOf(row->TargetWidth, row->TargetHeight), 12) +
            Padded(std::to_string(row->MipLevels), 4, true);
    // The reason takes the place of the three measured columns: 2 blanks and 44 characters fill
    // the same 46 as 12, 12 and 22, so the byte counts after it stay in line.
    page += row->Measured ? Padded(Decibels(row->PsnrRgb), 12, true) + Padded(Decibels(row->PsnrAlpha), 12, true) +
                                Padded(WorstBlock(*row), 22, true)
                          : "  " + Padded(Html(row->Reason), 44);
    page += Padded(std::to_string(row->BytesWritten), 12, true) + "  " + Seconds(*row, 9) + "  " + Html(row->Source) +
            " &rarr; " + Html(row->Target) + "\n";
  }
  page += "</pre>\n</body>\n</html>\n";
  return page;
}

}  // namespace velorn
