/*
 * Checks the channel list and its files against records assembled by hand, so an error in the
 * layout cannot cancel itself out between loading and saving. Load turns 132-byte records into
 * channels and attaches subchannels to the channel before them; Save writes through a .tmp file
 * and keeps the previous file as .bak. Tests around damaged, unreadable and read-only files state
 * when the .bak is used and when nothing may be replaced. The rest covers subchannel handling,
 * lookup by id or service key, and the ini import.
 */
#include "core/uChannelDef.h"

#include <sys/resource.h>
#include <sys/stat.h>

#include <map>

#include "ConfigFixture.h"
#include "core/ULog.h"
#include "platform/rtl/Files.h"

using namespace core;

namespace {

// channels.dat written by hand, offset by offset, independent of the code under test.
std::string Header(uint16_t version = 264) {
  // The signature is a length byte, 4, and its text; the literal is split because "B2C2" would
  // continue the hex escape. The version is stored high byte first, unlike the record fields: 264
  // becomes 01 08.
  return std::string("\x04" "B2C2", 5) + char(version >> 8) + char(version & 0xFF);
}

// The defaults describe a satellite channel that loads unchanged; each test sets only the fields
// it is about.
struct RecSpec {
  uint8_t type = 1;
  uint32_t freq = 11836;
  uint8_t flags = 0x18;  // offsets 3 and 130
  uint16_t apid = 0x1FF, vpid = 0x200, sid = 28006, orbital = 192;
  uint8_t diseqc = 0, group = 0;
  uint16_t diseqcValue = 0;
  std::string root = "Astra", name = "Das Erste", category = "TV";
  // Any other value is written as the length byte in place of the true length, to imitate a
  // damaged name.
  uint8_t nameLength = 0;  // 0: the name's own length
};

// Builds one record: 52 bytes of tuning data, three name fields of 26 bytes at 52, 78 and 104, the
// flags again at 130, and a last byte left zero. Numbers are stored low byte first.
std::string Rec(const RecSpec& s) {
  std::string r(132, '\0');
  auto put16 = [&](size_t at, uint16_t v) { r[at] = char(v); r[at + 1] = char(v >> 8); };
  auto put32 = [&](size_t at, uint32_t v) { for (int i = 0; i < 4; ++i) r[at + i] = char(v >> (8 * i)); };
  // A field is one length byte and 25 characters. A longer name would run into the next field, so
  // callers keep to 25.
  auto putName = [&](size_t at, const std::string& n, uint8_t len) {
    r[at] = char(len ? len : n.size());
    r.replace(at + 1, n.size(), n);
  };
  r[0] = char(s.type);
  r[1] = char(s.group);
  r[3] = char(s.flags);
  put32(4, s.freq);
  put32(8, 27500);
  put16(12, 9750);
  put16(14, 100);      // PMT PID
  r[16] = 7;           // volume
  // Bits 0-1 carry the modulation, 1, and bit 2 marks the second generation.
  r[18] = 0x05;        // S2 QPSK
  r[19] = 0x01;        // AC3 audio
  r[20] = 3;           // FEC 3/4
  r[24] = 1;           // vertical
  put16(26, s.orbital);
  r[28] = 1;
  r[29] = 9;           // EPG flag
  put16(30, s.diseqcValue);
  r[32] = char(s.diseqc);
  r.replace(33, 3, "deu");
  put16(36, s.apid);
  put16(40, s.vpid);
  put16(42, 1101);     // stream id
  put16(44, 0x204);    // teletext
  put16(46, 1);        // network id
  put16(48, s.sid);
  put16(50, 0x200);    // PCR
  putName(52, s.root, 0);
  putName(78, s.name, s.nameLength);
  putName(104, s.category, 0);
  // Saving has to reproduce this second copy too, or the byte comparison in the first test fails.
  r[130] = char(s.flags);
  return r;
}

class Channels : public ConfigFixture {
protected:
  Channels() { Start("[Mode]\r\nUserMode=0\r\n"); }
  // Closes the log while the fixture's folder still exists, so the next test opens one of its own.
  ~Channels() override { FreeLog(); }
  std::string Path(const std::string& name) { return dir_.file(name); }

  TChannelList list;
};

}  // namespace

TEST_F(Channels, LoadsHandWrittenFileAndSavesTheSameBytes) {
  RecSpec a;
  a.name = "Caf\xE9";  // Windows-1252 on file
  RecSpec aSub = a;
  aSub.apid = 0x200 + 1;
  // 0x80 marks a subchannel. It joins the record before it because the SID is the same.
  aSub.flags = 0x18 | 0x80;
  aSub.name = "Caf\xE9 AC3";
  RecSpec b;
  // The position is given as 5000 because loading puts that in place of a terrestrial 0, and the
  // saved bytes would then differ from the input.
  b.type = 2, b.freq = 506000, b.orbital = 5000, b.sid = 1, b.vpid = 0x100, b.apid = 0x101, b.root = "DVB-T";
  const std::string file = Header() + Rec(a) + Rec(aSub) + Rec(b);
  dir_.write("channels.dat", file);

  ASSERT_TRUE(list.Load(Path("channels.dat")));
  // Three records but two channels: the second record became a subchannel of the first.
  ASSERT_EQ(list.Count(), 2);
  TBaseChannel* ch = list.GetChannel(0);
  EXPECT_EQ(ch->Name, "Caf\xC3\xA9");
  EXPECT_EQ(ch->Root, "Astra");
  EXPECT_EQ(ch->Category, "TV");
  // A channel is its own parent and its own subchannel 0, so one extra audio track makes the count
  // 2.
  EXPECT_EQ(ch->Parent, ch);
  ASSERT_EQ(ch->SubchannelCount(), 2);
  TBaseChannel* sub = ch->GetSubchannel(1);
  EXPECT_EQ(sub->Parent, ch);
  EXPECT_EQ(sub->Name, "Caf\xC3\xA9 AC3");
  EXPECT_EQ(sub->Tuning.APID, 0x201);
  EXPECT_EQ(sub->SubchannelCount(), 0);
  const TTuningRec& t = ch->Tuning;
  EXPECT_EQ(t.TunerType, ttSatellite);
  EXPECT_EQ(t.Frequency, 11836u);
  EXPECT_EQ(t.Symbolrate, 27500u);
  EXPECT_EQ(t.LNB, 9750);
  EXPECT_EQ(t.PMTPID, 100);
  EXPECT_EQ(t.Volume, 7);
  EXPECT_TRUE(IsSecondGeneration(t));
  EXPECT_EQ(t.FEC, 3);
  EXPECT_EQ(t.Polarity, 1);
  EXPECT_EQ(t.OrbitalPos, 192);
  EXPECT_EQ(t.EPGFlag, 9);
  EXPECT_EQ(t.Language, (std::array<char, 3>{'d', 'e', 'u'}));
  EXPECT_EQ(t.StreamID, 1101);
  EXPECT_EQ(t.TelePID, 0x204);
  EXPECT_EQ(t.NetworkID, 1);
  EXPECT_EQ(t.PCRPID, 0x200);
  EXPECT_FALSE(list.Modified());
  EXPECT_EQ(list.FileName(), Path("channels.dat"));

  // Names go back to Windows-1252 and reserved bytes to zero, otherwise this would not match the
  // hand-made file.
  EXPECT_EQ(list.SaveToStream(), file);
  list.SetModified();
  ASSERT_TRUE(list.Save());
  EXPECT_EQ(dir_.read("channels.dat"), file);
  // The previous file became the .bak. Its content equals the new one because the list was only
  // marked as modified.
  EXPECT_EQ(dir_.read("channels.bak"), file);
  EXPECT_FALSE(list.Modified());
}

TEST_F(Channels, LoadEdgeCases) {
  struct Case {
    const char* what;
    std::string file;
    std::vector<std::string> expect;  // per channel: "name:subchannels"
    std::function<void(TChannelList&)> check;
  };
  // One spec per fault. Together with the case table they show which values loading repairs, such
  // as an unknown mode or a group above 7, and which records it drops or regroups.
  RecSpec plain, sub, zero, otherSid, badDiseqc, angular, terr, bigGroup, longName;
  sub.flags |= 0x80, sub.apid = 0x300, sub.name = "sub";
  zero.freq = 0, zero.name = "zero";
  otherSid.flags |= 0x80, otherSid.sid = 99, otherSid.name = "other";
  badDiseqc.diseqc = 12, badDiseqc.diseqcValue = 5;
  // In mode 9 the position is carried in the DiSEqC value; loading has to move it to OrbitalPos,
  // which is 0 here.
  angular.diseqc = 9, angular.diseqcValue = 192, angular.orbital = 0;
  terr.type = 2, terr.orbital = 0;
  bigGroup.group = 9;
  // A length byte of 200 on a 25-byte field: trusting it would read on into the category and past
  // it.
  longName.nameLength = 200;
  longName.name = std::string(25, 'N');
  // An empty expectation also means that Load must return false.
  const std::vector<Case> cases = {
      {"version 262 is refused", Header(262) + Rec(plain), {}, nullptr},
      {"version 265 reads like 264", Header(265) + Rec(plain), {"Das Erste:1"}, nullptr},
      {"zero frequency skipped; the next subchannel joins the channel before it",
       Header() + Rec(plain) + Rec(zero) + Rec(sub), {"Das Erste:2"}, nullptr},
      {"subchannel first in file is a channel", Header() + Rec(sub) + Rec(plain), {"sub:1", "Das Erste:1"},
       [](TChannelList& l) { EXPECT_EQ(l.GetChannel(0)->Tuning.Encrypted & EncSubchannel, 0); }},
      {"subchannel of another service is a channel", Header() + Rec(plain) + Rec(otherSid),
       {"Das Erste:1", "other:1"}, nullptr},
      {"unknown DiSEqC mode becomes 3", Header() + Rec(badDiseqc), {"Das Erste:1"},
       [](TChannelList& l) {
         EXPECT_EQ(l.GetChannel(0)->Tuning.DiseqC, 3);
         EXPECT_EQ(l.GetChannel(0)->Tuning.DiSEqCValue, 0);
       }},
      {"mode 9 becomes goto angular with its position", Header() + Rec(angular), {"Das Erste:1"},
       [](TChannelList& l) {
         EXPECT_EQ(l.GetChannel(0)->Tuning.DiseqC, 8);
         EXPECT_EQ(l.GetChannel(0)->Tuning.OrbitalPos, 192);
       }},
      {"terrestrial position defaults to 5000", Header() + Rec(terr), {"Das Erste:1"},
       [](TChannelList& l) { EXPECT_EQ(l.GetChannel(0)->Tuning.OrbitalPos, 5000); }},
      {"group above 7 becomes 0", Header() + Rec(bigGroup), {"Das Erste:1"},
       [](TChannelList& l) { EXPECT_EQ(l.GetChannel(0)->Tuning.Group, 0); }},
      {"length byte clamped to the field", Header() + Rec(longName), {std::string(25, 'N') + ":1"}, nullptr},
      {"a torn file with a partial record is refused", Header() + Rec(plain) + Rec(sub).substr(0, 100), {}, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TChannelList l;
    // Nothing is saved in this test, so no edge.bak exists and a refused file cannot be hidden by
    // the fallback.
    dir_.write("edge.dat", c.file);
    EXPECT_EQ(l.Load(Path("edge.dat")), !c.expect.empty());
    std::vector<std::string> got;
    for (int i = 0; i < l.Count(); ++i)
      got.push_back(l.GetChannel(i)->Name + ":" + std::to_string(l.GetChannel(i)->SubchannelCount()));
    EXPECT_EQ(got, c.expect);
    // Guarded by the count, because the checks fetch channel 0 without testing that it is there.
    if (c.check && l.Count()) c.check(l);
  }
}

TEST_F(Channels, DamagedFileFallsBackToBakWithoutHalfAList) {
  RecSpec good;
  good.name = "from bak";
  // Only the last character of the signature is wrong; version and record are well formed.
  dir_.write("channels.dat", std::string("\x04" "B2C3", 5) + "\x01\x08" + Rec(RecSpec{}));
  dir_.write("channels.bak", Header() + Rec(good));
  // Success is reported although the named file was refused, because the .bak took its place.
  EXPECT_TRUE(list.Load(Path("channels.dat")));
  ASSERT_EQ(list.Count(), 1);
  EXPECT_EQ(list.GetChannel(0)->Name, "from bak");

  TChannelList none;
  EXPECT_FALSE(none.Load(Path("missing.dat")));
  // The content is good and only the extension is unknown, which is enough for a refusal.
  dir_.write("other.xyz", Header() + Rec(good));
  EXPECT_FALSE(none.Load(Path("other.xyz")));
  EXPECT_EQ(none.Count(), 0);
}

// A damaged channels.dat (torn, or a byte that makes it foreign) never
// replaces a good .bak, and the good list survives any number of saves.
TEST_F(Channels, DamagedFileNeverReplacesTheGoodBak) {
  RecSpec good, other;
  good.name = "good";
  other.name = "added";
  const std::string goodFile = Header() + Rec(good);
  // Two kinds of damage: 60 bytes of a second record after a good file, and a file that lacks its
  // last byte.
  for (const std::string& damaged : {goodFile + Rec(good).substr(0, 60), goodFile.substr(0, goodFile.size() - 1)}) {
    dir_.write("channels.dat", damaged);
    dir_.write("channels.bak", goodFile);
    TChannelList l;
    ASSERT_TRUE(l.Load(Path("channels.dat")));
    ASSERT_EQ(l.Count(), 1);
    EXPECT_EQ(l.GetChannel(0)->Name, "good");
    l.Add(TBaseChannel::CreateFromRecord({}, nullptr));
    // Needed because a record with frequency 0 is skipped on loading, and the count of 2 below
    // would fail.
    l.GetChannel(1)->Tuning.Frequency = 12000;
    l.GetChannel(1)->Name = "added";
    ASSERT_TRUE(l.Save());
    EXPECT_EQ(dir_.read("channels.bak"), goodFile);  // the damaged file was not rotated in
    // By now channels.dat is the good file from the first save, so this save does rotate it; the
    // .bak then holds both channels.
    ASSERT_TRUE(l.Save());
    TChannelList again;
    ASSERT_TRUE(again.LoadFromStream(dir_.read("channels.bak")));
    ASSERT_EQ(again.Count(), 2);
    EXPECT_EQ(again.GetChannel(0)->Name, "good");
  }
}

// A file that is there but cannot be read loads the .bak, and no save then
// replaces the file it could not read.
TEST_F(Channels, UnreadableFileIsNotReplaced) {
  RecSpec good;
  good.name = "on disk";
  // Kept for the comparison at the end, which proves that neither save in the child touched the
  // file.
  const std::string file = Header() + Rec(good);
  dir_.write("channels.dat", file);
  // Nothing of the fixture is used in the child while descriptors are short:
  // the sanitizers' own bookkeeping needs some as well.
  const std::string path = Path("channels.dat");
  // The same for the undefined-behaviour checker's type checks: it learns the
  // log's type here, with descriptors to spare, before the fork copies it.
  GetLog().LogText(-1, "TChannelList.Load", "before the descriptors run short");
  // Runs in a forked child, so the lowered limit cannot disturb the other tests. Only the soft
  // limit is changed, which a process may raise again up to the hard one. Load must fail and leave
  // the list empty; with the limit restored both saves could open files, yet must still refuse.
  // Exit code 1 means Load went wrong, 2 that a save went through. _Exit skips the destructors, so
  // the child does not clean up the fixture's folder under the parent.
  EXPECT_EXIT(
      {
        rlimit old;
        getrlimit(RLIMIT_NOFILE, &old);
        rlimit few = old;
        few.rlim_cur = 3;  // no descriptor left to open the file
        setrlimit(RLIMIT_NOFILE, &few);
        TChannelList l;
        const bool loaded = l.Load(path);
        setrlimit(RLIMIT_NOFILE, &old);
        if (loaded || l.Count() != 0) std::_Exit(1);
        l.Add(TBaseChannel::CreateFromRecord({}, nullptr));
        l.GetChannel(0)->Tuning.Frequency = 12000;
        if (l.Save() || l.Save()) std::_Exit(2);
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(0), "");
  EXPECT_EQ(dir_.read("channels.dat"), file);
  // A .bak would mean that a save had already started to rotate the file.
  EXPECT_FALSE(rtl::FileExists(Path("channels.bak")));
}

TEST_F(Channels, SaveRules) {
  // No file yet: a list with channels is written.
  list.Add(TBaseChannel::CreateFromRecord({}, nullptr));
  list.GetChannel(0)->Tuning.Frequency = 11836;
  ASSERT_TRUE(list.Save(Path("new.dat")));
  const std::string written = dir_.read("new.dat");
  // The 7 bytes of the header and one record.
  EXPECT_EQ(written.size(), 7u + 132u);
  // There was no earlier file to keep.
  EXPECT_FALSE(rtl::FileExists(Path("new.bak")));

  // An empty list without changes leaves an existing file alone; cleared, it is written.
  TChannelList empty;
  // True does not imply that something was written: with nothing to save, the call counts as a
  // success.
  EXPECT_TRUE(empty.Save(Path("new.dat")));
  EXPECT_EQ(dir_.read("new.dat"), written);
  // Clear marks even an empty list as modified, and that makes the difference to the call above.
  empty.Clear();
  EXPECT_TRUE(empty.Save(Path("new.dat")));
  // A list without channels is stored as the bare header.
  EXPECT_EQ(dir_.read("new.dat"), Header());
  EXPECT_EQ(dir_.read("new.bak"), written);

  // A read-only file is never written.
  dir_.write("ro.dat", "keep");
  ::chmod(Path("ro.dat").c_str(), 0444);
  // The successful save above reset the flag, so it has to be set again for the check that a
  // refusal keeps it.
  list.SetModified();
  // Save has to look at the file's mode itself: POSIX lets a rename replace a read-only file as
  // long as the folder is writable.
  EXPECT_FALSE(list.Save(Path("ro.dat")));
  EXPECT_EQ(dir_.read("ro.dat"), "keep");
  EXPECT_TRUE(list.Modified());

  // A rename that fails is reported, keeps the list modified and the new data in the .tmp file.
  dir_.write("dir.dat/inside", "x");
  // dir.dat is a folder with a file in it, and a file cannot be renamed onto a folder.
  EXPECT_FALSE(list.Save(Path("dir.dat")));
  EXPECT_TRUE(list.Modified());
  // The list has not changed since new.dat was written, so the .tmp file must hold the same bytes.
  EXPECT_EQ(dir_.read("dir.tmp"), written);
}

TEST_F(Channels, SubchannelsAddMergeSwapAndAssign) {
  auto ch = std::make_unique<TBaseChannel>();
  ch->Tuning.TunerType = ttSatellite;
  ch->Tuning.Frequency = 11836;
  ch->Tuning.APID = 0x101;
  ch->Tuning.SID = 5;
  ch->Name = "main";
  ch->Root = "Astra";
  // Every channel enters itself as element 0 before others are added. It goes in as a plain
  // pointer, since a channel that owned itself would be deleted twice.
  ch->AddSubchannel(ch.get());
  auto variant = [](uint16_t apid, const char* name, uint8_t ac3) {
    auto v = std::make_unique<TBaseChannel>();
    v->Tuning.APID = apid;
    v->Tuning.AC3 = ac3;
    v->Name = name;
    return v;
  };
  ch->AddSubchannel(variant(0x102, "ac3", 1));
  ch->AddSubchannel(variant(0x102, "ac3 again", 0));  // same APID: merged
  ASSERT_EQ(ch->SubchannelCount(), 2);
  TBaseChannel* v = ch->GetSubchannel(1);
  // Merging keeps the entry and takes over the newer name and AC3 value, which is also why HasAC3
  // is false below.
  EXPECT_EQ(v->Name, "ac3 again");
  // The variant was created without a frequency; adding it copied the tuning record of the
  // channel.
  EXPECT_EQ(v->Tuning.Frequency, 11836u);  // the channel's record with its own APID
  EXPECT_EQ(v->Tuning.APID, 0x102);
  EXPECT_TRUE(v->Tuning.Encrypted & EncSubchannel);
  EXPECT_EQ(v->Root, "Astra");
  EXPECT_EQ(v->Parent, ch.get());
  EXPECT_FALSE(ch->HasAC3());

  auto copy = TBaseChannel::CreateCopy(*ch);  // must not recurse into element 0
  ASSERT_EQ(copy->SubchannelCount(), 2);
  // Element 0 of the copy must be the copy itself, not the channel it was copied from.
  EXPECT_EQ(copy->GetSubchannel(0), copy.get());
  EXPECT_EQ(copy->GetSubchannel(1)->Name, "ac3 again");
  EXPECT_EQ(copy->GetSubchannel(1)->SubchannelCount(), 0);
  EXPECT_NE(copy->GetSubchannel(1), v);

  ch->Tuning.Frequency = 12000;
  // Changes to the channel do not reach its subchannels until this call, which renews their
  // records but leaves the APID and the subchannel flag alone.
  ch->SyncSubchannels();
  EXPECT_EQ(v->Tuning.Frequency, 12000u);
  EXPECT_EQ(v->Tuning.APID, 0x102);
  EXPECT_TRUE(v->Tuning.Encrypted & EncSubchannel);

  ch->ScanMark = true;
  // The contents change places, not the objects: ch and v stay valid and hold each other's name
  // and APID. The subchannel flag belongs to the position and does not move along.
  ch->SwapSubchannels(0, 1);
  EXPECT_EQ(ch->Name, "ac3 again");
  EXPECT_EQ(ch->Tuning.APID, 0x102);
  EXPECT_FALSE(ch->Tuning.Encrypted & EncSubchannel);
  EXPECT_TRUE(v->Tuning.Encrypted & EncSubchannel);
  EXPECT_EQ(v->Name, "main");
  EXPECT_FALSE(ch->ScanMark);
  ch->SwapSubchannels(0, 5);  // out of range: nothing
  ch->DeleteSubchannel(0);    // element 0 is never deleted
  EXPECT_EQ(ch->SubchannelCount(), 2);
  ch->DeleteSubchannel(1);
  EXPECT_EQ(ch->SubchannelCount(), 1);

  ch->SetCategory(std::string(30, 'c'));
  // 25 is the length of the name field in the file.
  EXPECT_EQ(ch->Category, std::string(25, 'c'));
  // The limit counts characters, not bytes: two of the three two-byte letters remain, four bytes
  // in all.
  EXPECT_EQ(CutChars("\xC3\xA9\xC3\xA9\xC3\xA9", 2), "\xC3\xA9\xC3\xA9");
}

TEST_F(Channels, ChannelIdsAndLookups) {
  auto add = [&](uint8_t type, uint16_t sid, uint16_t apid, const char* name) {
    auto c = std::make_unique<TBaseChannel>();
    c->Tuning.TunerType = TTunerType(type);
    // Any value but 0 would do; the SID makes it differ between services.
    c->Tuning.Frequency = 1000 + sid;
    c->Tuning.SID = sid;
    c->Tuning.APID = apid;
    c->Tuning.NetworkID = 1;
    c->Name = name;
    c->AddSubchannel(c.get());
    // Taken before the move, which passes on ownership but leaves the object at its address.
    TBaseChannel* p = c.get();
    list.Add(std::move(c));
    return p;
  };
  TBaseChannel* erste = add(1, 28006, 0x1FF, "Das Erste");
  TBaseChannel* atsc = add(3, 3, 0x31, "KQED");
  TBaseChannel* zdf = add(1, 28006, 0x200, "ZDF");  // same service key as erste
  EXPECT_EQ(list.Index().Count(), 2);                // the duplicate key is listed, not indexed
  EXPECT_EQ(list.Count(), 3);
  // ListIndex follows the list, so a channel missing from the index is still numbered.
  EXPECT_EQ(zdf->ListIndex, 2);

  // The number is 0x41FF6D66: SID 28006 (0x6D66) in the low 16 bits, APID 0x1FF above it, and the
  // tuner type in the top two bits.
  EXPECT_EQ(erste->ChannelId(), "1107258726|Das Erste");
  EXPECT_EQ(ChannelIdNumber(*atsc), 0x80000000u + 0x310000u + 3u);
  EXPECT_EQ(atsc->ChannelId(), "2150694915|KQED");

  struct Case {
    const char* id;
    TBaseChannel* expected;
  };
  // SID, APID and name score one point each and the best score wins. 1107296256 is 0x42000000,
  // that is APID 0x200 and SID 0; 1073741824 is 0x40000000, where both are 0. An id without a
  // number can still match by name.
  const std::vector<Case> cases = {
      {"1107258726|Das Erste", erste},
      {"1107258726|Renamed", erste},  // SID and APID still score 2 of 3
      {"2150694915|KQED", atsc},      // above 2^31, unsigned
      {"2150694915", atsc},
      {"ZDF", zdf},
      {"0|", nullptr},
      {"", nullptr},
      {"junk|ZDF", zdf},
      {"1107296256|Nobody", zdf},  // SID 0: only ZDF's APID scores, the best partial match
      {"1073741824|Nobody", nullptr},  // nothing scores
  };
  for (const Case& c : cases) EXPECT_EQ(list.FindChannel(c.id), c.expected) << c.id;

  EXPECT_EQ(list.FindByIdNumber(ChannelIdNumber(*atsc)), atsc);
  // Network id and tuner type 0 act as wildcards and both channels fit, so without a name the
  // indexed one is returned. The name below reaches ZDF although it is not in the index.
  EXPECT_EQ(list.FindByServiceKey({28006, 0, 0, 0}, ""), erste);
  EXPECT_EQ(list.FindByServiceKey({28006, 0, 0, 0}, "ZDF"), zdf);
  EXPECT_EQ(list.FindEqual(*zdf), zdf);
  EXPECT_EQ(list.GetServiceChannels(zdf->Tuning), (std::vector<TBaseChannel*>{erste, zdf}));

  list.Delete(erste);
  EXPECT_TRUE(list.Modified());
  // Deleting must clear the index as well, or it would keep a pointer to a channel that is gone.
  EXPECT_EQ(list.Index().IndexOf(erste), -1);
  EXPECT_EQ(list.Count(), 2);
  // Hands the two remaining channels to the caller and leaves the list empty.
  auto taken = list.ClearLists();
  EXPECT_EQ(taken.size(), 2u);
  EXPECT_EQ(list.Count(), 0);
}

TEST_F(Channels, FrequencyText) {
  TTuningRec t;
  t.TunerType = ttCable;
  // Cable and terrestrial frequencies are in kHz and shown in MHz without trailing zeros.
  // Satellite values are already in MHz and get the letter of the polarity.
  t.Frequency = 506250;
  EXPECT_EQ(FrequencyText(t), "506.25");
  t.TunerType = ttTerrestrial;
  t.Frequency = 506000;
  EXPECT_EQ(FrequencyText(t), "506");
  t.TunerType = ttSatellite;
  t.Frequency = 11836;
  EXPECT_EQ(FrequencyText(t), "11836 H");
  t.Polarity = 1;
  EXPECT_EQ(FrequencyText(t), "11836 V");
}

TEST_F(Channels, IniImport) {
  dir_.write("import.ini",
             "[Channel0]\r\nFrequency=11836\r\nPolarity=v\r\nSID=28006\r\nVPID=511\r\nAPID=512\r\nName=Das Erste\r\n"
             "Language=deutsch\r\nFEC=2\r\n"
             "[Channel1]\r\nFrequency=11836\r\nPolarity=v\r\nSID=28006\r\nVPID=511\r\nAPID=513\r\nEncrypted=128\r\n"
             "Name=Das Erste AC3\r\n"
             "[Channel2]\r\nTunerType=2\r\nFrequency=506000\r\nPolarity=3\r\nSymbolrate=abc\r\nDiseqC=12\r\nName=T\r\n"
             "[Channel3]\r\nFrequency=0\r\n"
             "[Channel4]\r\nFrequency=10000\r\nName=never read\r\n");
  // False although two channels were imported, and no file name is kept, so a plain Save has no
  // ini file to overwrite.
  EXPECT_FALSE(list.Load(Path("import.ini")));
  EXPECT_TRUE(list.FileName().empty());
  // Channel1 carries the subchannel flag, 128, and joins Channel0. Channel3 has frequency 0, which
  // ends the import before Channel4.
  ASSERT_EQ(list.Count(), 2);
  TBaseChannel* a = list.GetChannel(0);
  EXPECT_EQ(a->Name, "Das Erste");
  // Root, category, symbol rate and LNB are not in the section, so this and the following lines
  // show the import's own defaults.
  EXPECT_EQ(a->Root, "Root");
  EXPECT_EQ(a->Category, "Standard");
  EXPECT_EQ(a->Tuning.Polarity, 1);
  EXPECT_EQ(a->Tuning.Symbolrate, 22000u);
  EXPECT_EQ(a->Tuning.LNB, 10600);
  EXPECT_EQ(a->Tuning.LNBSelection, 1);
  // The import shifts the value: 2 in the file is 3 in the record, while a missing entry gives 0,
  // as the second channel shows.
  EXPECT_EQ(a->Tuning.FEC, 3);
  // The section has no Encrypted entry; the flags follow from the valid PIDs 511 and 512.
  EXPECT_EQ(a->Tuning.Encrypted, EncHasVideo | EncHasAudio);
  EXPECT_EQ(a->Tuning.Language, (std::array<char, 3>{'d', 'e', 'u'}));
  ASSERT_EQ(a->SubchannelCount(), 2);
  EXPECT_EQ(a->GetSubchannel(1)->Name, "Das Erste AC3");
  TBaseChannel* t = list.GetChannel(1);
  // Polarity may be a letter or a number; the 3 is taken as it stands.
  EXPECT_EQ(t->Tuning.Polarity, 3);
  // "abc" is no number, so the same default applies as for a missing entry.
  EXPECT_EQ(t->Tuning.Symbolrate, 22000u);
  EXPECT_EQ(t->Tuning.OrbitalPos, 5000);
  EXPECT_EQ(t->Tuning.FEC, 0);
  // The unknown mode 12 is replaced by 3, just as when a channels.dat is loaded.
  EXPECT_EQ(t->Tuning.DiseqC, 3);
}

TEST(ChannelFilters, MembersKeepTheirOrder) {
  using enum TFilterTypes;
  // The values must stay 0 to 6 in this order; a member inserted between them would shift those
  // behind it and fail here.
  const TFilterTypes order[] = {ftTV, ftRadio, ftFTA, ftEncrypted, ftAC3, ftFavorite, ftCanTune};
  for (size_t i = 0; i < std::size(order); ++i) EXPECT_EQ(static_cast<size_t>(order[i]), i);
}
