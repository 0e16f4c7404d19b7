/*
 * Exports a small programme guide as HTML pages into a temporary folder and checks the files
 * written there. The pages are compared byte for byte with stored ones, parsed as HTML to see that
 * foreign text stays text, and run through tidy where it is installed. Further tests cover how
 * channel names turn into file names and links, and what happens when the folder can't be written.
 * The last one goes through the form's save button with prepared dialog answers.
 */
#include "ui/panels/UEPGExport.h"

#include <gtest/gtest.h>
#include <libxml/HTMLparser.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "platform/rtl/Files.h"
#include "platform/vcl/dialogs/Dialogs.h"
#include "ui/panels/tests/EPGFixture.h"

namespace {

using ui::test::EPGFixture;

class EPGExport : public EPGFixture {
protected:
  std::string Out(const std::string& name) const { return dir_.file("export/" + name); }
  std::string Read(const std::string& path) const {
    std::string s;
    rtl::ReadFileBytes(path, s);
    return s;
  }
  // Makes the target folder first and exports the fixture's current channels and guide, so events
  // or names have to be changed before the call. A second call writes over the same files.
  ui::TEPGExportResult Export() {
    rtl::ForceDirectories(dir_.file("export"));
    return ui::ExportEPGHtml(Out("epg.html"), channels_, guide_);
  }
  // The page's text as a browser would take it, from libxml2's HTML parser.
  static std::string TextOf(const std::string& html) {
    htmlDocPtr doc = htmlReadMemory(html.data(), int(html.size()), nullptr, "UTF-8",
                                    HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NONET);
    // A marker instead of an empty string, so that a failed parse shows up in the test's message.
    if (!doc) return "<unparsed>";
    xmlChar* text = xmlNodeGetContent(xmlDocGetRootElement(doc));
    // The text is copied before both frees, as libxml2 hands it over in an allocation of its own,
    // separate from the document.
    std::string s = text ? reinterpret_cast<const char*>(text) : "";
    xmlFree(text);
    xmlFreeDoc(doc);
    return s;
  }
};

TEST_F(EPGExport, WritesTheGoldenPagesByteForByte) {
  const ui::TEPGExportResult r = Export();
  ASSERT_TRUE(r.Ok) << r.Error;
  // Counts the channel pages, Eins and Zwei, and not the frame page or the channel list.
  EXPECT_EQ(r.Pages, 2);
  const std::string golden = std::string(UI_PANELS_TEST_DATA) + "/export/";
  for (const char* name : {"epg.html", "htmlEPG/EPGChannels.htm", "htmlEPG/Eins.htm", "htmlEPG/Zwei.htm",
                           "htmlEPG/EPG.css"}) {
    // With the variable set, the stored pages are replaced by the fresh output, and the comparison
    // after it then holds by itself.
    if (std::getenv("ORVANTA_UPDATE_SNAPSHOTS")) rtl::WriteFileBytes(golden + name, Read(Out(name)));
    EXPECT_EQ(Read(Out(name)), Read(golden + name)) << name;
  }
  // 29 lines, each closed by CR LF.
  const std::string css = Read(Out("htmlEPG/EPG.css"));
  EXPECT_EQ(std::count(css.begin(), css.end(), '\n'), 29);
  EXPECT_EQ(std::count(css.begin(), css.end(), '\r'), 29);
}

TEST_F(EPGExport, MarkupFromTheAirIsTextInThePagesAndUtf8StaysUtf8) {
  const std::string title = "<script>alert('x')</script> Tom & \"Jerry\"";
  // The &amp; must reach the reader as these five characters, so its ampersand has to be escaped
  // once more in the page.
  const std::string description = "<b>bold</b> &amp; <a href=x>link</a> \xE2\x82\xAC";
  AddGuideEvent(*two, 4, rtl::EncodeDateTime(2026, 3, 15, 2, 0, 0), 30, title, "", description);
  AddGuideEvent(*two, 5, rtl::EncodeDateTime(2026, 3, 15, 3, 0, 0), 30, "\xD0\x9D\xD0\xBE\xD1\x87\xD1\x8C", "", "");
  ASSERT_TRUE(Export().Ok);
  const std::string page = Read(Out("htmlEPG/Zwei.htm"));
  // The raw page must not contain the tags, while the parsed text below must give back title and
  // description unchanged. Together they show that the markup was escaped and not removed.
  EXPECT_EQ(page.find("<script"), std::string::npos);
  EXPECT_EQ(page.find("<b>"), std::string::npos);
  const std::string text = TextOf(page);
  EXPECT_NE(text.find(title), std::string::npos) << text;
  EXPECT_NE(text.find(description), std::string::npos) << text;
  EXPECT_NE(text.find("\xD0\x9D\xD0\xBE\xD1\x87\xD1\x8C"), std::string::npos);
  EXPECT_NE(page.find("charset=utf-8"), std::string::npos);
  // Every page is well-formed enough for the parser and names the channels' texts.
  EXPECT_NE(TextOf(Read(Out("htmlEPG/EPGChannels.htm"))).find("Eins"), std::string::npos);
}

TEST_F(EPGExport, PagesPassTidyWithoutErrors) {
  if (std::system("command -v tidy >/dev/null 2>&1") != 0) GTEST_SKIP() << "tidy is not installed";
  AddGuideEvent(*two, 4, rtl::EncodeDateTime(2026, 3, 15, 2, 0, 0), 30, "<i>A</i> & B", "x\"y", "<p>c</p>");
  ASSERT_TRUE(Export().Ok);
  for (const char* name : {"epg.html", "htmlEPG/EPGChannels.htm", "htmlEPG/Eins.htm", "htmlEPG/Zwei.htm"}) {
    const std::string cmd = "tidy -q -e -utf8 '" + Out(name) + "' > '" + dir_.file("tidy.txt") + "' 2>&1";
    // system returns a wait status and not the exit code itself, hence WEXITSTATUS below.
    const int rc = std::system(cmd.c_str());
    // 2 means errors; warnings (1) are allowed.
    EXPECT_LT(WEXITSTATUS(rc), 2) << name << ":\n" << Read(dir_.file("tidy.txt"));
  }
}

TEST_F(EPGExport, ChannelNamesBecomeFileNamesAndLinksSafely) {
  // Each character that can't be in a file name becomes one blank; none is dropped or merged with
  // the next.
  EXPECT_EQ(ui::EPGPageFileName("A/B\\C:D*E?F\"G<H>I"), "A B C D E F G H I.htm");
  EXPECT_EQ(ui::EPGExportFileName("/x/guide"), "/x/guide.html");
  // An .htm ending counts in either case and is kept. The line below has the dot in a folder name,
  // which is no extension, so .html is added.
  EXPECT_EQ(ui::EPGExportFileName("/x/guide.HTM"), "/x/guide.HTM");
  EXPECT_EQ(ui::EPGExportFileName("/x.htm/guide"), "/x.htm/guide.html");

  // The blank before the < and the blank that replaces it give two in a row, and so do > and /.
  // The ampersand stays in the file name but is written as &amp; in the link, while the visible
  // text keeps the slash.
  one->Name = "R&B <One>/Two";
  ASSERT_TRUE(Export().Ok);
  EXPECT_TRUE(rtl::FileExists(Out("htmlEPG/R&B  One  Two.htm")));
  const std::string list = Read(Out("htmlEPG/EPGChannels.htm"));
  EXPECT_NE(list.find("<a href=\"R&amp;B  One  Two.htm\" target=\"2\">\r\nR&amp;B &lt;One&gt;/Two\r\n"),
            std::string::npos);
  EXPECT_NE(Read(Out("epg.html")).find("src=\"htmlEPG/R&amp;B  One  Two.htm\""), std::string::npos);
}

TEST_F(EPGExport, AFolderThatCannotBeWrittenGivesOneMessageAndKeepsThePages) {
  // File permissions don't hold root back, so taking away write access would not make the export
  // fail there.
  if (geteuid() == 0) {
    // root writes anywhere: a file where the folder should be stands in.
    rtl::ForceDirectories(dir_.file("export"));
    rtl::WriteFileBytes(Out("htmlEPG"), "not a folder");
    const ui::TEPGExportResult r = Export();
    EXPECT_FALSE(r.Ok);
    EXPECT_NE(r.Error.find("htmlEPG"), std::string::npos);
    EXPECT_EQ(Read(Out("htmlEPG")), "not a folder");
    EXPECT_FALSE(rtl::FileExists(Out("epg.html")));
    return;
  }
  ASSERT_TRUE(Export().Ok);
  const std::string before = Read(Out("htmlEPG/Eins.htm"));
  // The new event would change the page of Eins if it were written, so an unchanged page shows
  // that the old one was kept.
  AddGuideEvent(*one, 9, rtl::EncodeDateTime(2026, 3, 14, 23, 0, 0), 30, "Late", "", "");
  chmod(Out("htmlEPG").c_str(), 0555);
  const ui::TEPGExportResult r = Export();
  // Write access is given back right after the export, before the checks, so the temporary folder
  // can be cleared.
  chmod(Out("htmlEPG").c_str(), 0755);
  EXPECT_FALSE(r.Ok);
  EXPECT_NE(r.Error.find("htmlEPG"), std::string::npos);
  EXPECT_EQ(Read(Out("htmlEPG/Eins.htm")), before);
}

}  // namespace

namespace {

class EPGSaveButton : public ui::test::EPGFixture {};

TEST_F(EPGSaveButton, IsHiddenAndWhenUsedAddsTheExtensionAndReportsAFailureOnce) {
  auto owned = std::make_unique<vcl::THeadlessDialogs>();
  // The reference is taken before ownership moves to SetDialogs; it is valid until the dialogs are
  // replaced at the end of the test.
  vcl::THeadlessDialogs& dialogs = *owned;
  vcl::SetDialogs(std::move(owned));
  EXPECT_FALSE(Form().btnEPGSave->Visible);

  // One answer per click: cancelled, a name without extension, and a path below something that is
  // a file by then.
  dialogs.PathAnswers = {std::nullopt, dir_.file("guide"), dir_.file("blocked/guide.htm")};
  form->btnEPGSaveClick();  // cancelled
  EXPECT_FALSE(rtl::DirectoryExists(dir_.file("htmlEPG")));
  form->btnEPGSaveClick();
  EXPECT_TRUE(rtl::FileExists(dir_.file("guide.html")));
  EXPECT_TRUE(rtl::FileExists(dir_.file("htmlEPG/Eins.htm")));
  // Written before the third click, so the folder that the export needs can't be made.
  rtl::WriteFileBytes(dir_.file("blocked"), "a file, not a folder");
  form->btnEPGSaveClick();
  int messages = 0;
  for (const auto& r : dialogs.Requests) {
    if (r.Kind == "save") EXPECT_EQ(r.File.Filter, "EPG-Data (*.htm,*.html)|*.htm;*.html");
    if (r.Kind == "message") ++messages;
  }
  // Of the three clicks only the failed one reports, and only once, though the export writes
  // several files.
  EXPECT_EQ(messages, 1);
  vcl::SetDialogs(nullptr);
}

}  // namespace
