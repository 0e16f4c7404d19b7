#pragma once
// Channels with their audio variants (subchannels), the channel list with its
// service-key index, channel ids ("<number>|<name>"), channels.dat and the
// [ChannelN] INI import.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/USortedList.h"
#include "platform/rtl/ByteReader.h"
#include "platform/rtl/ByteWriter.h"
#include "core/UTuner.h"

namespace core {

struct TChannelNamesFile;

constexpr size_t ChannelNameLength = 25;  // characters of Category, Root and Name
constexpr size_t ChannelFileRecSize = 132;

// One record of channels.dat: the tuning record, three names stored as
// Windows-1252 short strings (UTF-8 here) and the flag byte at offset 130.
struct TChannelFileRec {
  TTuningRec Tuning;
  std::string Root, Name, Category;
  uint8_t Flags = 0;
};
// Reads 132 bytes; a short input sets the reader's error flag.
TChannelFileRec ReadChannelFileRec(rtl::ByteReader& r);
void WriteChannelFileRec(rtl::ByteWriter& w, const TChannelFileRec& rec);

// A channel: element 0 of its subchannel array is the channel itself, further
// elements are its audio variants, which it owns. A subchannel's own array is
// empty and its Parent is the channel.
class TBaseChannel {
public:
  TBaseChannel();
  ~TBaseChannel();
  TBaseChannel(const TBaseChannel&) = delete;
  TBaseChannel& operator=(const TBaseChannel&) = delete;

  static std::unique_ptr<TBaseChannel> CreateCopy(const TBaseChannel& source);
  // Without a parent the channel lists itself as element 0.
  static std::unique_ptr<TBaseChannel> CreateFromRecord(const TChannelFileRec& record, TBaseChannel* parent);

  void Clear();
  void LoadFromRecord(const TChannelFileRec& record);
  // Flags stay 0 for the writer to set.
  TChannelFileRec SaveToRecord() const;
  void Assign(const TBaseChannel& source);

  // Adds an audio variant, or merges it into the element with the same APID
  // (then the given channel is freed). Passing this adds the channel itself.
  void AddSubchannel(TBaseChannel* channel);
  void AddSubchannel(std::unique_ptr<TBaseChannel> channel) { AddSubchannel(channel.release()); }
  void DeleteSubchannel(int i);
  void SwapSubchannels(int i, int j);
  void SyncSubchannels();
  void SetCategory(std::string_view text);
  void SetRoot(std::string_view text);

  int SubchannelCount() const { return int(subs_.size()); }
  TBaseChannel* GetSubchannel(int i) const;
  int IndexOfAPID(uint16_t pid) const;
  int IndexOfSubchannel(const TBaseChannel& channel) const;
  bool HasSubchannelNamed(std::string_view text) const;
  bool HasAC3() const;
  bool IsEncrypted() const { return Tuning.Encrypted & EncScrambled; }
  bool InEPG() const { return !(Tuning.Encrypted & EncNotInEPG); }
  int ChannelKind() const;  // 1 video, 2 audio only, 3 other
  TServiceKey GetServiceKey() const { return MakeServiceKey(Tuning); }
  std::string ChannelId() const;

  // UTF-8, at most 25 characters.
  std::string Category = "unknown";
  std::string Root = "unknown";
  std::string Name = "unknown";
  TBaseChannel* Parent = nullptr;
  bool ScanMark = false;
  int32_t ListIndex = -1;
  TTuningRec Tuning;

private:
  void CopyRecordFrom(const TBaseChannel& source);
  void FreeSubchannels();

  std::vector<TBaseChannel*> subs_;  // elements other than this are owned
};

uint32_t ChannelIdNumber(const TBaseChannel& channel);
// Cable and terrestrial in MHz ("506.25"), others "<frequency> H|V".
std::string FrequencyText(const TTuningRec& tuning);
// At most n characters of UTF-8 text.
std::string CutChars(std::string_view text, size_t n);

// The channel-list panel's filters, in this order (their ordinal values are bit
// positions of the panel's filter set).
enum class TFilterTypes : uint8_t { ftTV, ftRadio, ftFTA, ftEncrypted, ftAC3, ftFavorite, ftCanTune };

// The service-key index of the list; it does not own its entries.
class TSortedChanlList : public TSortedObjectList<TBaseChannel, TServiceKey> {
public:
  TSortedChanlList() : TSortedObjectList(false) {}
  int32_t Compare(const TServiceKey& key, const TBaseChannel& item) const override {
    return CompareServiceKeys(key, item.GetServiceKey());
  }
};

class TChannelList {
public:
  TChannelList() = default;
  ~TChannelList();
  TChannelList(const TChannelList&) = delete;
  TChannelList& operator=(const TChannelList&) = delete;

  // Appends the channel; its position in the index, or -1 when a channel with
  // an equal service key is indexed already (it is listed all the same).
  int Add(std::unique_ptr<TBaseChannel> channel);
  void Delete(TBaseChannel* channel);
  std::unique_ptr<TBaseChannel> Extract(TBaseChannel* channel);
  void Clear();
  // Empties both lists and hands the channels over (to be added again in a new order).
  std::vector<std::unique_ptr<TBaseChannel>> ClearLists();

  int Count() const { return int(items_.size()); }
  TBaseChannel* GetChannel(int i) const;
  const TSortedChanlList& Index() const { return index_; }
  bool Modified() const { return modified_; }
  void SetModified() { modified_ = true; }
  const std::string& FileName() const { return fileName_; }

  TBaseChannel* FindChannel(std::string_view id) const;
  TBaseChannel* FindByIdNumber(uint32_t number) const;
  TBaseChannel* FindEqual(const TBaseChannel& channel) const;
  TBaseChannel* FindByServiceKey(const TServiceKey& key, std::string_view name) const;
  std::vector<TBaseChannel*> GetServiceChannels(const TTuningRec& tuning) const;

  // channels.dat (".dat"), or the INI import (".ini"; returns false). A
  // missing file beside a readable .bak loads the .bak.
  bool Load(const std::string& fileName);
  // A file that fails its checks is logged, set aside ("<file>.bad", see
  // rtl::SetFileAside) and the .bak is tried; names that Windows-1252 cannot
  // hold come from the companion file (ChannelNamesFileName).
  bool LoadFromFile(const std::string& fileName);
  // False, loading nothing, for a file that is not whole and sound.
  bool LoadFromStream(std::string_view bytes);
  // True when the file now holds the list (or nothing had to be written);
  // on failure the list stays modified.
  bool Save(const std::string& fileName = "");
  std::string SaveToStream();
  void ImportIni(const std::string& fileName);

private:
  void AddAll(std::vector<std::unique_ptr<TBaseChannel>> channels);
  bool LoadRecords(std::string_view bytes, const TChannelNamesFile* names);
  std::string BuildStream(TChannelNamesFile* names);

  std::vector<std::unique_ptr<TBaseChannel>> items_;
  TSortedChanlList index_;
  std::string fileName_;
  bool modified_ = false;
  // The file was there but could not be read: saving it over could lose the
  // only good copy, so Save refuses until a load succeeds.
  bool readFailed_ = false;
  // The same for the companion file: it is then left as it is.
  bool namesReadFailed_ = false;
};

// "channels.names" beside "channels.dat".
std::string ChannelNamesFileName(const std::string& channelFile);
// Empty when the bytes are a whole, sound channels.dat; otherwise what is wrong.
std::string CheckChannelFile(std::string_view bytes);

// The process-wide list, made on first use; freed (with its debug lines) at
// program end.
TChannelList& GlobalChannelList();
void FreeGlobalChannelList();

}  // namespace core
