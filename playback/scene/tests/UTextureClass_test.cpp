// Quads, transitions, bitmap upload and shader constants of a texture, and the
// matrix helpers of the scene's camera.
#include "playback/scene/UTextureClass.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "platform/d3d9/tests/SceneHelpers.h"
#include "platform/gdi/Picture.h"
#include "platform/rtl/Clock.h"
#include "platform/rtl/Files.h"
#include "playback/scene/D3DX9.h"
#include "playback/scene/tests/SceneTestSupport.h"

namespace playback {
namespace {

using d3d9::D3DMATRIX;

// Compares cell by cell with a tolerance of 1e-5, since both sides come from float arithmetic. The
// checks are non-fatal and print "row,column", so one run reports each cell that differs.
void ExpectMatrixNear(const D3DMATRIX& a, const D3DMATRIX& b) {
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) EXPECT_NEAR(a.m[i][j], b.m[i][j], 1e-5) << i << "," << j;
}

// The quad is in units where the full target runs from -1 to 1, with Top above Bottom. The picture
// is fitted whole by shrinking one axis by the ratio of the two aspects. A 1600x900 target has
// aspect 1.7778, and 1.3333 / 1.7778 = 0.75 gives the half width. For 16:9 in a square target, 1 /
// 1.7778 = 0.5625 gives the half height.
TEST(TextureQuad, TargetAndAspectPlaceTheQuad) {
  struct TCase {
    int W, H;
    float Aspect;
    TFloatRect Quad;
  } cases[] = {
      {0, 0, 4.0f / 3, {-1, 1, 1, -1}},  // no target: full screen
      {1600, 0, 4.0f / 3, {-1, 1, 1, -1}},
      {1600, 900, 0, {-1, 1, 1, -1}},                     // aspect 0 stretches
      {1600, 900, 4.0f / 3, {-0.75f, 1, 0.75f, -1}},      // pillar-box
      {800, 800, 16.0f / 9, {-1, 0.5625f, 1, -0.5625f}},  // letter-box
      {1920, 1080, 16.0f / 9, {-1, 1, 1, -1}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.W << "x" << c.H << " aspect " << c.Aspect);
    TTexture t;
    t.SetAspect(c.Aspect);
    // The quad is read only after both setters, so the table fixes the result of the pair. A size
    // of 0 in either direction must not reach a division, and the first two rows cover that.
    t.SetTargetSize(c.W, c.H);
    EXPECT_NEAR(t.Quad.Left, c.Quad.Left, 1e-6);
    EXPECT_NEAR(t.Quad.Top, c.Quad.Top, 1e-6);
    EXPECT_NEAR(t.Quad.Right, c.Quad.Right, 1e-6);
    EXPECT_NEAR(t.Quad.Bottom, c.Quad.Bottom, 1e-6);
  }
}

// A step of 0.25 is exact in binary, so the sums land on 0.5 and 1 without rounding. Starting a
// transition resets the progress only if the one before has reached 1; otherwise a reversed fade
// would jump.
TEST(TextureTransition, ProgressGoesOnDuringATransitionAndRestartsAfterIt) {
  TTexture t;
  t.StartTransition(tkShow, 0.25f);
  t.Animate();
  t.Animate();
  EXPECT_FLOAT_EQ(t.Progress, 0.5f);
  // A new kind while running keeps the progress.
  t.StartTransition(tkHide, 0.25f);
  EXPECT_FLOAT_EQ(t.Progress, 0.5f);
  EXPECT_EQ(t.TransitionKind, tkHide);
  // From 0.5 the calls give 0.75 and 1.0, and the third must add nothing.
  t.Animate();
  t.Animate();
  t.Animate();  // may pass 1 once, then stays at 1
  EXPECT_FLOAT_EQ(t.Progress, 1.0f);
  t.StartTransition(tkShow, 0.05f);
  EXPECT_FLOAT_EQ(t.Progress, 0.0f);

  TTexture still;  // kind 0 does not move
  // Step is set directly, because StartTransition would also set a kind. With kind 0, Animate must
  // ignore the step, or the progress would be 0.5 here.
  still.Step = 0.5f;
  still.Animate();
  EXPECT_FLOAT_EQ(still.Progress, 0.0f);
}

TEST(TextureTransition, WorldMatrixByKind) {
  // At progress 0.5 the eased value is 0.5; above 1 counts as 1.
  struct TCase {
    // At progress 0.5 kinds 2 and 3 share one matrix, and so do 4 and 5, so these rows do not tell
    // the two of a pair apart. The rows at 0, 1 and 1.05 pin values away from the middle.
    int32_t Kind;
    float Progress;
    float X, Y, Z;
  } cases[] = {
      {0, 0.5f, 0, 0, 0},         {1, 0.5f, 0, 0, 0},  {8, 0.5f, 0, 0, 0},  {2, 0.5f, -2.5f, 2.5f, 10},
      {3, 0.5f, -2.5f, 2.5f, 10}, {4, 0.5f, 0, 0, -3}, {5, 0.5f, 0, 0, -3}, {6, 1.05f, -2.5f, 2.5f, 7},
      {7, 1.0f, 0, 0, 0},         {4, 0.0f, 0, 0, 0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "kind " << c.Kind << " at " << c.Progress);
    ExpectMatrixNear(TransitionTransform(c.Kind, c.Progress), MatrixTranslation(c.X, c.Y, c.Z));
    // The literal offsets pin the numbers, while this second comparison holds the test helper to
    // the same matrices. A change to the transitions has to be made in both places.
    ExpectMatrixNear(TransitionTransform(c.Kind, c.Progress), d3d9::test::TransitionWorld(c.Kind, c.Progress));
  }
}

TEST(D3DX9Helpers, CameraOfTheScene) {
  // The eye stands cot(pi / 8) = 2.4142136 in front of depth 0. With a field of view of 45
  // degrees, that distance makes a half height of 1 at depth 0 just fill the view.
  const D3DMATRIX view = MatrixLookAt(Vec3Make(0, 0, -2.4142136f), Vec3Make(0, 0, 5), Vec3Make(0, 1, 0));
  ExpectMatrixNear(view, d3d9::test::SceneView());
  const D3DMATRIX projection = MatrixPerspectiveFov(float(std::numbers::pi / 4), 1, 1, 100);
  ExpectMatrixNear(projection, d3d9::test::SceneProjection());
  // The x scale is 6 * aspect / cot(fov / 2): a quad at depth 0 is 1.0294 times as wide as the viewport.
  const double s = 1 / std::tan(std::numbers::pi / 8);
  // In numbers: the x scale is 6 / 2.4142 = 2.4853, and dividing by the eye's distance 2.4142
  // gives 1.0294.
  EXPECT_NEAR(projection.m[0][0] / 2.4142136, 6 / (s * s), 1e-5);
  // An aspect of 1 cannot show whether the scale is multiplied or divided by it. Aspect 2 does: 6
  // * 2 * tan(0.5) is about 6.556.
  EXPECT_NEAR(MatrixPerspectiveFov(1.0f, 2.0f, 1, 10).m[0][0], 12 / (1 / std::tan(0.5)), 1e-5);

  ExpectMatrixNear(MatrixRotationY(float(std::numbers::pi / 2)), d3d9::test::RotationY(float(std::numbers::pi / 2)));
  // x cross y gives +z, which fixes the order of the operands; swapping them would give -1.
  const TVec3 c = Vec3Cross(Vec3Make(1, 0, 0), Vec3Make(0, 1, 0));
  EXPECT_EQ(c.Z, 1);
  EXPECT_FLOAT_EQ(Vec3Dot(Vec3Make(1, 2, 3), Vec3Make(4, 5, 6)), 32);
  EXPECT_NEAR(Cotangent(std::numbers::pi / 4), 1.0L, 1e-15L);
}

// A texture uploaded into a device presenting into a recording sink.
class TextureUpload : public testing::Test {
protected:
  // A fatal failure here keeps the test body from running, so the tests can use Device() without
  // checking it.
  void SetUp() override { ASSERT_EQ(device_.Create(64, 64), d3d9::D3D_OK); }
  d3d9::IDirect3DDevice9* Device() { return device_.Device.Get(); }

  // Owned by the fixture, so it outlives the textures that a test body declares as locals.
  // Device() only lends the pointer.
  d3d9::test::TTestDevice device_;
};

// Level 0 of a texture of the managed pool (systems before Vista), read directly.
std::vector<uint32_t> ManagedPixels(TTexture& t) {
  // t.Texture must not be null, so callers assert a successful upload first. If the description or
  // the lock fails, the result is empty, which the callers' size assertions catch.
  std::vector<uint32_t> out;
  d3d9::D3DSURFACE_DESC desc;
  d3d9::D3DLOCKED_RECT lr;
  if (com::FAILED(t.Texture->GetLevelDesc(0, &desc)) ||
      com::FAILED(t.Texture->LockRect(0, &lr, nullptr, d3d9::D3DLOCK_READONLY)))
    return out;
  // Pitch counts bytes and may be larger than Width * 4, so the row address is worked out in bytes
  // before the cast to pixels.
  for (d3d9::UINT y = 0; y < desc.Height; ++y)
    for (d3d9::UINT x = 0; x < desc.Width; ++x)
      out.push_back(reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(lr.pBits) + y * lr.Pitch)[x]);
  t.Texture->UnlockRect(0);
  return out;
}

TEST(TextureUploadPixels, ColourKeyAndAlphaOfTheUploadedPixels) {
  // Selected before the device is made, so that the upload uses the managed pool, which
  // ManagedPixels can lock and read.
  scene_test::TScopedProfile xp(evr::TVideoProfile::WindowsXP());
  d3d9::test::TTestDevice device;
  ASSERT_EQ(device.Create(64, 64, false), d3d9::D3D_OK);

  gdi::Bitmap b(4, 2);
  b.PixelFormat = gdi::TPixelFormat::pf24bit;
  // The key, its nearest neighbour in blue, a plain colour, and the key again with a non-zero top
  // byte. Both rows of the bitmap are the same, so px[0] to px[3] cover all the cases.
  const uint32_t row[4] = {0x00161616, 0x00161617, 0x00FF0000, 0x12161616};
  for (int x = 0; x < 4; ++x) b.ScanLine(0)[x] = b.ScanLine(1)[x] = row[x];
  TTexture t;
  t.Alpha = 200;
  ASSERT_EQ(t.LoadFromBitmap(&b, device.Device.Get()), com::S_OK);
  EXPECT_TRUE(t.HasTexture);
  EXPECT_EQ(t.PictureWidth, 4);
  const std::vector<uint32_t> px = ManagedPixels(t);
  ASSERT_EQ(px.size(), 8u);
  // Alpha 200 is 0xC8 and goes into the top byte of each pixel that is not the key: 0x00FF0000
  // becomes 0xC8FF0000. A key pixel gets 0 there and keeps its colour.
  EXPECT_EQ(px[0], 0x00161616u);  // the key is fully transparent
  EXPECT_EQ(px[1], 0xC8161617u);  // blue 23 is not the key
  EXPECT_EQ(px[2], 0xC8FF0000u);
  EXPECT_EQ(px[3], 0x00161616u);  // what the bitmap holds above 24 bits does not count

  // t.Alpha is still 200 here, so 0x40 surviving in the first pixel shows that it is left out for
  // 32-bit bitmaps.
  gdi::Bitmap argb(2, 1);  // 32-bit: its own alpha, Alpha not applied
  argb.ScanLine(0)[0] = 0x40FF0000;
  argb.ScanLine(0)[1] = 0x00161616;
  ASSERT_EQ(t.LoadFromBitmap(&argb, device.Device.Get()), com::S_OK);
  const std::vector<uint32_t> px32 = ManagedPixels(t);
  ASSERT_EQ(px32.size(), 2u);
  EXPECT_EQ(px32[0], 0x40FF0000u);
  EXPECT_EQ(px32[1], 0x00161616u);
}

TEST_F(TextureUpload, SizesPowersOfTwoAndRefusals) {
  gdi::Bitmap b = scene_test::Quarters(40, 20);
  TTexture t;
  ASSERT_EQ(t.LoadFromBitmap(&b, Device()), com::S_OK);
  // Holding a reference keeps the first texture alive after t lets go of it. Without it, a new
  // texture could be given the same address and the EXPECT_NE below would mean nothing.
  com::ComPtr<d3d9::IDirect3DTexture9> first = t.Texture;
  EXPECT_FLOAT_EQ(t.TexCoords.Right, 1);
  // Same size again: the pixels are rewritten into the same texture.
  ASSERT_EQ(t.LoadFromBitmap(&b, Device()), com::S_OK);
  EXPECT_EQ(t.Texture.Get(), first.Get());
  // After a reset it is made anew.
  t.DeviceReset();
  ASSERT_EQ(t.LoadFromBitmap(&b, Device()), com::S_OK);
  EXPECT_NE(t.Texture.Get(), first.Get());
  EXPECT_FALSE(t.NeedsUpload);

  // Nothing to upload: E_FAIL and no change.
  gdi::Bitmap empty;
  // Each refusal comes while t holds a picture, and that picture must survive. A picture file that
  // does not load, or a bitmap that is too large, empties the texture instead.
  EXPECT_EQ(t.LoadFromBitmap(&empty, Device()), com::E_FAIL);
  EXPECT_EQ(t.LoadFromBitmap(nullptr, Device()), com::E_FAIL);
  EXPECT_EQ(t.LoadFromBitmap(&b, nullptr), com::E_FAIL);
  EXPECT_TRUE(t.HasTexture);

  t.ReleaseTexture();
  EXPECT_FALSE(t.HasTexture);
  EXPECT_EQ(t.PictureWidth, 0);
}

TEST_F(TextureUpload, PictureFilesThatDoNotLoadLeaveTheTextureEmpty) {
  testing_support::TempDir dir;
  const auto png = gdi::EncodePng(scene_test::Quarters(24, 16));
  ASSERT_TRUE(rtl::WriteFileBytes(dir.file("logo.png"),
                                  std::string_view(reinterpret_cast<const char*>(png.data()), png.size())));
  // Half the bytes keep the start of the PNG but lose its end, so the failure comes from
  // incomplete data and not from an unknown format.
  ASSERT_TRUE(rtl::WriteFileBytes(dir.file("cut.png"),
                                  std::string_view(reinterpret_cast<const char*>(png.data()), png.size() / 2)));
  ASSERT_TRUE(rtl::WriteFileBytes(dir.file("empty.jpg"), std::string_view()));
  TTexture t;
  ASSERT_EQ(t.LoadFromPictureFile(dir.file("logo.png"), Device()), com::S_OK);
  EXPECT_EQ(t.PictureWidth, 24);
  EXPECT_EQ(t.PictureHeight, 16);
  for (const char* name : {"cut.png", "empty.jpg", "missing.png"}) {
    SCOPED_TRACE(name);
    // Loaded again in each round because the failure before it left t empty. Otherwise the later
    // names would not show that an existing picture is cleared.
    ASSERT_EQ(t.LoadFromPictureFile(dir.file("logo.png"), Device()), com::S_OK);
    EXPECT_EQ(t.LoadFromPictureFile(dir.file(name), Device()), com::E_FAIL);
    EXPECT_FALSE(t.HasTexture);
    EXPECT_FALSE(t.Texture);
    EXPECT_EQ(t.PictureWidth, 0);
  }
}

// The caps are changed in the profile before the device is made. The texture grows to the next
// power of two in each direction, 40 to 64 and 20 to 32, and the texture coordinates shrink to
// 0.625 so that the padding is not shown.
TEST(TextureUploadCaps, PowerOfTwoDeviceAndTheMaximumSize) {
  evr::TVideoProfile profile = evr::TVideoProfile::Windows7();
  profile.Caps.PowerOfTwoTextures = true;
  profile.Caps.MaxTextureSize = 256;
  scene_test::TScopedProfile scoped(profile);
  d3d9::test::TTestDevice device;
  ASSERT_EQ(device.Create(64, 64), d3d9::D3D_OK);
  gdi::Bitmap b = scene_test::Quarters(40, 20);
  TTexture t;
  ASSERT_EQ(t.LoadFromBitmap(&b, device.Device.Get()), com::S_OK);
  d3d9::D3DSURFACE_DESC desc;
  t.Texture->GetLevelDesc(0, &desc);
  EXPECT_EQ(desc.Width, 64u);
  EXPECT_EQ(desc.Height, 32u);
  EXPECT_FLOAT_EQ(t.TexCoords.Right, 40.0f / 64);
  EXPECT_FLOAT_EQ(t.TexCoords.Bottom, 20.0f / 32);

  // Above the device's maximum: refused, and the texture is left empty.
  gdi::Bitmap big(300, 10);
  EXPECT_TRUE(com::FAILED(t.LoadFromBitmap(&big, device.Device.Get())));
  EXPECT_FALSE(t.HasTexture);
  EXPECT_FALSE(t.Texture);
  EXPECT_EQ(t.PictureWidth, 0);
}

TEST(TextureShader, ConstantsFromPictureFramesAndTime) {
  rtl::VirtualClock clock;
  // The virtual clock has to be in place before the texture is made: the first call reports 1.5 s,
  // so the time base was taken before the clock moved.
  rtl::ScopedClock scoped(clock);
  TTexture t;
  t.PictureWidth = 720;
  t.PictureHeight = 576;
  float c[16];
  clock.Advance(1500);
  t.GetShaderConstants(c);
  // Index 2 counts the calls, index 3 is the time in seconds, and 4 and 5 are the size of one
  // pixel. The last eight values hold the same pixel steps again, one for x and one for y.
  const float expected[16] = {720,        576, 1, 1.5f, 1 / 720.0f, 1 / 576.0f, 0, 0,
                              1 / 720.0f, 0,   0, 0,    0,          1 / 576.0f, 0, 0};
  for (int i = 0; i < 16; ++i) EXPECT_FLOAT_EQ(c[i], expected[i]) << i;
  // After ten minutes the time base restarts; this call still reports the time before.
  clock.Advance(600000 - 1500);
  // The call that reaches 600 s still returns 600 and moves the base, so 250 ms later the next one
  // returns 0.25.
  t.GetShaderConstants(c);
  EXPECT_FLOAT_EQ(c[2], 2);
  EXPECT_FLOAT_EQ(c[3], 600);
  clock.Advance(250);
  t.GetShaderConstants(c);
  EXPECT_FLOAT_EQ(c[3], 0.25f);

  TTexture none;  // no picture: no division by zero
  none.GetShaderConstants(c);
  EXPECT_EQ(c[4], 0);
}

}  // namespace
}  // namespace playback
