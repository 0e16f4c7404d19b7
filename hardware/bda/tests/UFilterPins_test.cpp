/*
 * Looks up a filter's pins by direction and by a zero-based index that counts pins of that
 * direction alone, in the filter's own order. With pins in, out, in, input index 1 is the filter's
 * pin 2.
 */
#include "hardware/bda/UFilterPins.h"

#include <gtest/gtest.h>

#include "hardware/tests/FakeFilter.h"

using namespace hardware;
using hardware_test::TFakeFilter;

TEST(FilterPins, ByDirectionInPinOrder) {
  using dshow::PINDIR_INPUT, dshow::PINDIR_OUTPUT;
  auto filter = com::Make<TFakeFilter>(std::vector{PINDIR_INPUT, PINDIR_OUTPUT, PINDIR_INPUT});
  com::ComPtr<dshow::IPin> pin;
  EXPECT_EQ(GetPinByDirection(filter.Get(), PINDIR_OUTPUT, 0, pin), com::S_OK);
  EXPECT_EQ(pin.Get(), filter->Pin(1));
  EXPECT_TRUE(GetInputPin(filter.Get(), pin, 1));
  EXPECT_EQ(pin.Get(), filter->Pin(2));
  EXPECT_TRUE(GetInputPin(filter.Get(), pin));
  EXPECT_EQ(pin.Get(), filter->Pin(0));
  // There is one output pin, so index 1 misses, and the pin found just before must be cleared.
  EXPECT_FALSE(GetOutputPin(filter.Get(), pin, 1));
  EXPECT_FALSE(pin);
  EXPECT_EQ(GetPinByDirection(filter.Get(), PINDIR_INPUT, 2, pin), com::E_FAIL);
  EXPECT_EQ(GetPinByDirection(nullptr, PINDIR_INPUT, 0, pin), com::E_POINTER);
  auto closed = com::Make<TFakeFilter>(std::vector{PINDIR_OUTPUT}, false);
  EXPECT_EQ(GetPinByDirection(closed.Get(), PINDIR_OUTPUT, 0, pin), com::E_FAIL);
}
