// The main window's play menus: picture in picture, portal, subtitles, audio
// and the filters of the playing graph.
#include <algorithm>

#include "dvbdata/epg/UPremierePortal.h"
#include "platform/dshow/FilterInterfaces.h"
#include "platform/dshow/PropertyPageInterfaces.h"
#include "playback/graph/UVxGraphBuilder.h"
#include "playback/players/UDVBSourceRenderer.h"
#include "playback/players/UPiP.h"
#include "playback/scene/UInfo.h"
#include "platform/rtl/CodePage.h"
#include "ui/shell/UfrmMain.h"

namespace ui {

namespace {

// Frees the entries after the first keep.
void CutMenuBack(vcl::TMenuItem* menu, int keep) {
  while (menu->Count() > keep) delete menu->Items(menu->Count() - 1);
}

// Matches by pointer in one pass, so an item that is not a direct child of the menu leaves every
// entry unticked.
void TickOnly(vcl::TMenuItem* menu, vcl::TMenuItem* item) {
  for (int i = 0; i < menu->Count(); ++i) menu->Items(i)->Checked = menu->Items(i) == item;
}

// The fixed entries: "None" and "-".
constexpr int kFixedPlayEntries = 2;
constexpr size_t kFilterCaptionChars = 128;

}  // namespace

// Works without a player and leaves the portal menu alone. Only entries and ticks change here;
// Enabled and Visible are set by BuildFilterMenu and RebuildPlayMenus.
void TfrmMain::ResetPlayMenus() {
  CutMenuBack(miPictureInPicture, kFixedPlayEntries);
  CutMenuBack(miSubtitles, kFixedPlayEntries);
  CutMenuBack(miAudio, 0);
  CutMenuBack(miFilter, 1);
  miPiPNone->Checked = true;
  miSubtitleNone->Checked = true;
}

// With no player or graph the menu is left with its single fixed entry, and its Enabled state is
// not touched on that path.
void TfrmMain::BuildFilterMenu() {
  CutMenuBack(miFilter, 1);
  if (!Player || !Player->Graph) return;
  int32_t count = 0;
  playback::graph::TFilterList filters;
  playback::graph::GetGraphFilters(Player->Graph.Get(), count, filters);
  for (auto& filter : filters) {
    if (!filter) continue;
    dshow::FILTER_INFO info{};
    std::string name;
    if (filter->QueryFilterInfo(&info) == com::S_OK) {
      // QueryFilterInfo hands out pGraph with a reference added, which the caller must release;
      // otherwise each listed filter would keep the graph alive.
      if (info.pGraph) info.pGraph->Release();
      // The conversion reads up to a terminator, so one is forced into the last slot of the fixed
      // array.
      info.achName[dshow::MAX_FILTER_NAME - 1] = 0;
      name = rtl::Utf16ToUtf8(info.achName);
    }
    if (name.size() > kFilterCaptionChars) name.resize(kFilterCaptionChars);
    // A filter whose query failed still gets an entry, with an empty name.
    vcl::TMenuItem* entry = miFilter->AddNew(name);
    // Their pages open once there is a dialog for them.
    entry->Enabled = bool(com::QueryAs<dshow::ISpecifyPropertyPages>(filter.Get(), dshow::IID_ISpecifyPropertyPages));
  }
  miFilter->Enabled = miFilter->Count() > 1;
}

// Each menu is cut back before it is filled, so repeated calls do not pile up duplicates. The
// click handlers hold a raw pointer to the entry that owns them, so it stays valid for as long as
// the handler does.
void TfrmMain::RebuildPlayMenus() {
  // Picture in picture: the video channels of the playing transponder.
  CutMenuBack(miPictureInPicture, kFixedPlayEntries);
  const playback::players::TPiP* pip = playback::players::FindPiP();
  // Zero means that nothing is shown; the tick test below checks for it so that a channel numbered
  // 0 is not marked by mistake.
  const uint32_t pipShows = pip ? pip->ChannelIdNumber() : 0;
  miPiPNone->Checked = pipShows == 0;
  core::TChannelList& list = core::GlobalChannelList();
  if (ChannelCopy)
    for (int i = 0; i < list.Count(); ++i) {
      core::TBaseChannel* c = list.GetChannel(i);
      // A tuner receives one transponder at a time, so channels on the playing one need no
      // retuning.
      if (!(c->Tuning.Encrypted & core::EncHasVideo) || !core::SameTransponder(c->Tuning, ChannelCopy->Tuning)) continue;
      vcl::TMenuItem* entry = miPictureInPicture->AddNew(c->Name);
      entry->Tag = int(core::ChannelIdNumber(*c));
      entry->Checked = pipShows != 0 && core::ChannelIdNumber(*c) == pipShows;
      entry->OnClick = [this, entry] { PiPClick(entry); };
    }

  // Portal.
  CutMenuBack(miPortal, 0);
  dvb::TPremierePortal& portal = dvb::GetPremierePortal();
  const int portalCount = portal.Count();
  for (int i = 0; i < portalCount; ++i) {
    const auto data = portal.GetEntry(i);
    if (!data) continue;
    vcl::TMenuItem* entry = miPortal->AddNew(data->Name);
    // The tag keeps the portal index plus one even when empty entries are skipped: if index 1 of 0
    // to 2 has no data, the items carry 1 and 3.
    entry->Tag = i + 1;
    entry->Checked = ChannelCopy && core::CompareServiceKeys(data->ServiceKey, ChannelCopy->GetServiceKey()) == 0;
    entry->OnClick = [this, tag = i + 1] { PortalClick(tag); };
  }
  miPortal->Visible = miPortal->Count() > 0;

  // Subtitles.
  CutMenuBack(miSubtitles, kFixedPlayEntries);
  miSubtitleNone->Checked = true;
  if (Player) {
    // A negative index means no subtitle is selected, which ticks "None".
    const int32_t selected = Player->GetSubtitleIndex();
    miSubtitleNone->Checked = selected < 0;
    for (int32_t i = 0; i < Player->SubtitleCount(); ++i) {
      vcl::TMenuItem* entry = miSubtitles->AddNew(Player->GetSubtitleName(i));
      entry->Tag = i + 1;
      entry->Checked = i == selected;
      entry->OnClick = [this, entry] { SubtitleClick(entry); };
    }
  }
  miSubtitles->Enabled = miSubtitles->Count() > kFixedPlayEntries;

  // Audio: the subchannels of a live channel by APID, else the player's streams.
  CutMenuBack(miAudio, 0);
  if (LivePlayer() && ChannelCopy) {
    // ChannelCopy only supplies the id; the family is read from the listed channel. A playing
    // subchannel steps up to its parent so that its siblings are offered too, and a channel no
    // longer listed gives no entries.
    core::TBaseChannel* playing = list.FindChannel(ChannelCopy->ChannelId());
    core::TBaseChannel* parent = playing && playing->Parent ? playing->Parent : playing;
    for (int i = 0; parent && i < parent->SubchannelCount(); ++i) {
      core::TBaseChannel* sub = parent->GetSubchannel(i);
      vcl::TMenuItem* entry = miAudio->AddNew(sub->Name);
      entry->RadioItem = true;
      entry->GroupIndex = 1;
      // The tag is an APID here but a stream index plus one in the player branch, so its meaning
      // depends on which branch built the menu.
      entry->Tag = sub->Tuning.APID;
      entry->Checked = sub->Tuning.APID == ChannelCopy->Tuning.APID;
      entry->OnClick = [this, entry] { AudioClick(entry); };
    }
  } else if (Player) {
    for (int32_t i = 0; i < Player->AudioCount(); ++i) {
      vcl::TMenuItem* entry = miAudio->AddNew(Player->GetAudioName(i));
      entry->Tag = i + 1;
      entry->Checked = i == Player->AudioIndex();
      entry->OnClick = [this, entry] { AudioClick(entry); };
    }
  }
  // A single track offers no choice, so the menu appears from two entries on.
  miAudio->Visible = miAudio->Count() > 1;
  miFilter->Enabled = miFilter->Count() > 1;
}

// Both subtitle displays are hidden before the player switches, so text of the old selection does
// not linger. Tags are one above the index: tag 3 selects subtitle 2, and "None" passes -1.
void TfrmMain::SubtitleClick(vcl::TMenuItem* item) {
  if (!item) return;
  TickOnly(miSubtitles, item);
  playback::GetTxtSubtitle()->SetVisible(false);
  playback::GetDVBSubtitle()->SetVisible(false);
  if (Player) Player->SelectSubtitle(item == miSubtitleNone ? -1 : item->Tag - 1);
}

}  // namespace ui
