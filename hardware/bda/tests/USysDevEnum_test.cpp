/*
 * Lists the devices of a category and picks a device's filter by name and path, against five fake
 * devices that a provider registers under one category. The fixture gives each device its own
 * filter, and Which turns a returned filter back into the device's index. One test walks the list
 * by index and switches categories; the other runs a table of name and path pairs through
 * GetFilterFromSysEnum.
 */
#include "hardware/bda/USysDevEnum.h"

#include <gtest/gtest.h>

#include <string>

#include "hardware/tests/FakeFilter.h"
#include "core/ULog.h"
#include "core/tests/ConfigFixture.h"
#include "platform/com/SysDevEnum.h"
#include "platform/rtl/Strings.h"

using namespace hardware;
using hardware_test::TFakeFilter;

namespace {

constexpr com::GUID kTuners = {0x71985F48, 0x1CA1, 0x11D3, {0x9C, 0xC8, 0x00, 0xC0, 0x4F, 0x79, 0x71, 0xE0}};
// The fixture registers no provider for this category, so it lists no devices.
constexpr com::GUID kEmpty = {0x12345678, 0x1111, 0x2222, {1, 2, 3, 4, 5, 6, 7, 8}};
constexpr com::CLSID kTunerClass = {0xAAAA0001, 0x0002, 0x0003, {9, 9, 9, 9, 9, 9, 9, 9}};
const std::string kPathA = R"(\\?\pci#ven_1131&dev_7146&subsys_01011d8f#4&1&0#{71985f48}\a)";
const std::string kPathB = R"(\\?\usb#vid_0b48&pid_3007#5&2#{71985f48}\b)";
// Differs from kPathB in a single digit (5&3 for 5&2), so two devices with the same trimmed name
// can be told apart by path alone.
const std::string kPathB2 = R"(\\?\usb#vid_0b48&pid_3007#5&3#{71985f48}\b)";
const std::string kPathBare = R"(\\?\root#media#0000#{71985f48})";

// Devices as a machine would list them: every one binds to a filter of its
// own, so a test can tell which device's filter it got.
class SysDevEnum : public ConfigFixture {
protected:
  SysDevEnum() {
    Start("[Mode]\r\nUserMode=0\r\n");
    // The filters must exist before the provider is registered, as its list refers to them by
    // index 0 to 4.
    for (int i = 0; i < 5; ++i) filters_.push_back(com::Make<TFakeFilter>());
    registration_ = com::RegisterDeviceProvider(kTuners, [this] {
      std::vector<com::TDeviceInfo> list;
      list.push_back(Device(com::TDeviceInfo::Make("Tuner A", kPathA, kTunerClass), 0));
      list.push_back(Device(com::TDeviceInfo::Make("  Tuner B ", kPathB, com::GUID_NULL), 1));
      list.push_back(Device(com::TDeviceInfo::Make("Tuner B", kPathB2, com::GUID_NULL), 2));
      list.push_back(Device(com::TDeviceInfo::Make("", kPathBare, com::GUID_NULL), 3));
      com::TDeviceInfo odd;  // no name or path, a CLSID that does not convert
      odd.Properties = {{"CLSID", "{not a guid}"}};
      list.push_back(Device(std::move(odd), 4));
      return list;
    });
  }
  ~SysDevEnum() override { core::FreeLog(); }

  com::TDeviceInfo Device(com::TDeviceInfo info, int filter) {
    com::ComPtr<TFakeFilter> f = filters_[size_t(filter)];
    // The lambda holds its own reference, so the filter lives as long as any copy of this device
    // info.
    info.Create = [f](const com::IID& iid, void** out) { return f->QueryInterface(iid, out); };
    return info;
  }
  // Which of the devices' filters this is (-1: none).
  int Which(const com::ComPtr<dshow::IBaseFilter>& filter) const {
    // Both sides are compared as IBaseFilter pointers, because the address of another interface of
    // the same object may differ. A null filter equals none of the entries and gives -1.
    for (size_t i = 0; i < filters_.size(); ++i)
      if (filter.Get() == static_cast<dshow::IBaseFilter*>(filters_[i].Get())) return int(i);
    return -1;
  }

  std::vector<com::ComPtr<TFakeFilter>> filters_;
  // Declared after filters_ and so destroyed before it: the provider reads filters_ through the
  // fixture.
  com::TDeviceProviderRegistration registration_;
};

}  // namespace

TEST_F(SysDevEnum, ListsTheCategoryWithItsProperties) {
  TSysDevEnum devices(kTuners);
  ASSERT_EQ(devices.DeviceCount(), 5);
  TFilCatNode node;
  ASSERT_TRUE(devices.GetDevice(0, node));
  EXPECT_EQ(node.FriendlyName, "Tuner A");
  EXPECT_EQ(node.DevicePath, kPathA);
  EXPECT_EQ(node.CLSID, kTunerClass);
  ASSERT_TRUE(devices.GetDevice(1, node));
  // The list keeps the name as the device gives it, spaces included; trimming matters only in the
  // lookup by name.
  EXPECT_EQ(node.FriendlyName, "  Tuner B ");
  EXPECT_EQ(node.CLSID, com::GUID_NULL);
  // The device without properties still takes a place in the list, and its unreadable CLSID gives
  // the null GUID. GetDevice has to overwrite what device 1 left in node.
  ASSERT_TRUE(devices.GetDevice(4, node));
  EXPECT_EQ(node.FriendlyName, "");
  EXPECT_EQ(node.DevicePath, "");
  EXPECT_EQ(node.CLSID, com::GUID_NULL);
  EXPECT_FALSE(devices.GetDevice(5, node));
  EXPECT_FALSE(devices.GetDevice(-1, node));

  EXPECT_EQ(com::MonikerDisplayName(devices.GetDeviceMoniker(1).Get()), "@device:pnp:" + kPathB);
  EXPECT_EQ(Which(devices.CreateDeviceFilter(2)), 2);
  // An index outside the list, above or below, gives an empty pointer.
  EXPECT_FALSE(devices.GetDeviceMoniker(5));
  EXPECT_FALSE(devices.CreateDeviceFilter(-1));

  // Selecting a category replaces the list, so index 0 is no longer valid here and the five
  // devices return with the first category.
  devices.SelectCategory(kEmpty);
  EXPECT_EQ(devices.DeviceCount(), 0);
  EXPECT_FALSE(devices.GetDeviceMoniker(0));
  devices.SelectCategory(kTuners);
  EXPECT_EQ(devices.DeviceCount(), 5);

  // The log is freed before its file is read. The fixture's destructor frees it once more.
  core::FreeLog();
  const std::string log = dir_.read("install/prog/debug.log");
  EXPECT_NE(log.find(" DevicePath       " + kPathB2 + "\r\n"), std::string::npos) << log;
}

TEST_F(SysDevEnum, FindsTheFilterByNameAndPath) {
  struct Case {
    const char* what;
    com::GUID category;
    std::string name;
    std::string path;
    int filter;
  };
  const std::string pnp = "@device:pnp:";
  // A match needs both name and path. The device's trimmed friendly name must occur within the
  // wanted name: "  Tuner B " becomes "Tuner B", which is found in "Tuner B (2)". The path must
  // equal the moniker's display name exactly, prefix and case included. An empty wanted name skips
  // both checks and takes the first device, if there is one.
  const Case cases[] = {
      {"empty name in an empty category", kEmpty, "", "", -1},
      {"empty name takes the first device", kTuners, "", "anything", 0},
      {"name and path", kTuners, "Tuner A", pnp + kPathA, 0},
      {"trimmed name within a numbered entry name", kTuners, "Tuner B (2)", pnp + kPathB, 1},
      {"same name, the path decides", kTuners, "Tuner B (3)", pnp + kPathB2, 2},
      {"name fits, path does not", kTuners, "Tuner A", pnp + kPathB, -1},
      {"path without the moniker prefix", kTuners, "Tuner A", kPathA, -1},
      {"path differs in case", kTuners, "Tuner A", pnp + rtl::UpperCase(kPathA), -1},
      {"path fits, name does not", kTuners, "Tuner C", pnp + kPathA, -1},
      {"name compared with case", kTuners, "tuner a", pnp + kPathA, -1},
      {"an empty friendly name names no device", kTuners, "Tuner X", pnp + kPathBare, -1},
  };
  for (const Case& c : cases) {
    const auto filter = GetFilterFromSysEnum(c.category, c.name, c.path);
    EXPECT_EQ(Which(filter), c.filter) << c.what;
    // Which also gives -1 for a filter it does not know, so this makes sure that a case expecting
    // none got a null pointer.
    EXPECT_EQ(bool(filter), c.filter >= 0) << c.what;
  }
}
