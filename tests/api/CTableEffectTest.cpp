// A host effect written in C (an 11-slot table filled by hand) driven by the library: the
// compositor calls the right slot with the right arguments and the object as `self`, for
// frames, the sized path and the preview; the exports refuse a table with a slot missing.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "compositing/EffectCompositor.h"
#include "platform/ComponentTable.h"
#include "platform/uRovenna.h"
#include "tests/api/CTableEffect.h"
#include "tests/engine/EngineTestSupport.h"

namespace {

// The slots as CTableEffect records them.
constexpr int kDetach = 2, kGetFlags = 5, kNegotiate = 6, kRestart = 7, kProcess = 8, kGetCode = 10;

// Fills the buffer as one run of 4-byte pixels, ignoring rows and stride, and leaves each fourth
// byte as it was. The bound stops before a final group of fewer than four bytes.
void Paint(FrameBuffer& frame, uint8_t b, uint8_t g, uint8_t r) {
  for (size_t i = 0; i + 3 < frame.capacity; i += 4) {
    frame.pixelHeader.pixels[i] = b;
    frame.pixelHeader.pixels[i + 1] = g;
    frame.pixelHeader.pixels[i + 2] = r;
  }
}

// The row is counted in memory order, not from the top of the picture. The tests paint one flat
// colour, so the same text is expected whichever way the rows are stored.
std::string Pixel(const FrameBuffer& frame, int32_t x, int32_t storedRow) {
  const uint8_t* p =
      frame.pixelHeader.pixels + static_cast<size_t>(storedRow) * frame.pixelHeader.stride + x * 4;
  return std::to_string(p[0]) + "," + std::to_string(p[1]) + "," + std::to_string(p[2]);
}

// Holds one C effect, one compositor and two 320 by 240 frames for each test. The component is
// installed in the constructor body, so it is in place before SetUp initialises the compositor,
// and it is taken out again when the test ends.
class CTableEffectTest : public ::testing::Test {
 protected:
  CTableEffectTest() { InstallRealRovenna(); }
  ~CTableEffectTest() override { Component<RovennaApi>::Install(nullptr); }
  void SetUp() override {
    CTableEffectInit(&effect);
    ASSERT_EQ(compositor.Init(), 1);
    EXPECT_EQ(input.Resize(320, 240), 1);
    // Blue 10, green 20 and red 200 invert to 245, 235 and 55, the text the tests look for when
    // Process has run on images of equal size.
    Paint(input, 10, 20, 200);
    EXPECT_EQ(output.Resize(320, 240), 1);
  }
  EffectObject* Object() { return CTableEffectObject(&effect); }
  // Two separate steps, each of which makes the compositor call Restart once, so a test that
  // counts restarts has to allow for both.
  void SelectAndEnable() {
    compositor.SelectEffect(Object());
    compositor.EnableEffect(1);
  }

  CTableEffect effect;
  EffectCompositor compositor;
  FrameBuffer input, output;
  int32_t redrawFlags = 0;
};

}  // namespace

TEST_F(CTableEffectTest, SelectedEnabledAndReplacedThroughTheTable) {
  SelectAndEnable();
  EXPECT_STREQ(effect.order, "hh") << "Restart on selection and again on enabling";

  effect.redraw = 1;
  compositor.ProcessFrame(&input, &output, &redrawFlags);
  // The record is not cleared between steps, so the two letters from selection are still in front.
  // The frame adds 'f' for slot 5 and 'i' for slot 8.
  EXPECT_STREQ(effect.order, "hhfi") << "one GetFlags and one Process per frame";
  EXPECT_EQ(effect.processSelfMatched, 1);
  EXPECT_EQ(effect.lastReserved, 0);
  EXPECT_EQ(effect.lastInputWidth, 320);
  EXPECT_EQ(effect.lastOutputHeight, 240);
  EXPECT_EQ(redrawFlags & kRedrawAgain, kRedrawAgain) << "the flag the C code set reaches the engine's word";
  EXPECT_EQ(Pixel(output, 5, 5), "245,235,55") << "the table's Process wrote the output";
  // The last pixel of the last row, which shows that the whole frame was covered and not just its
  // start.
  EXPECT_EQ(Pixel(output, 319, 239), "245,235,55");

  compositor.SelectEffect(nullptr);
  EXPECT_EQ(effect.calls[kDetach], 1);
  // Zeroed so that the check below sees only calls made after the effect was replaced.
  effect.calls[kProcess] = 0;
  compositor.ProcessFrame(&input, &output, &redrawFlags);
  EXPECT_EQ(effect.calls[kProcess], 0) << "a detached effect is no longer called";
}

TEST_F(CTableEffectTest, TheTableChoosesItsInputSize) {
  // Set before the effect is selected, because the fixture's CTableEffectInit has left the flags
  // and the wanted size at zero.
  effect.flags = kEffectChoosesInputSize;
  effect.wantWidth = 160;
  effect.wantHeight = 120;
  SelectAndEnable();
  compositor.ProcessFrame(&input, &output, &redrawFlags);
  EXPECT_EQ(effect.calls[kNegotiate], 1);
  EXPECT_EQ(effect.lastRequest.size, 40);
  EXPECT_EQ(effect.lastRequest.outputWidth, 320);
  EXPECT_EQ(effect.lastRequest.outputHeight, 240);
  EXPECT_DOUBLE_EQ(effect.lastRequest.aspect, 320.0 / 240.0);
  EXPECT_EQ(effect.lastInputWidth, 160);
  EXPECT_EQ(effect.lastInputHeight, 120);
  EXPECT_EQ(effect.lastOutputWidth, 320);
  // A 160 by 120 input against a 320 by 240 output takes the branch of Process for unequal sizes,
  // which writes the constant 1, 2, 3 and so proves that the compositor did not hand over the
  // full-size input.
  EXPECT_EQ(Pixel(output, 100, 100), "1,2,3") << "Process wrote the output at the camera's size";
}

TEST_F(CTableEffectTest, AnOutputSizeChangeRestartsOnlyForTheTwoCodes) {
  struct Case {
    int32_t code;
    int restarts;
  };
  for (const Case c :
       {Case{kEffectCodeRestartOnResize, 1}, Case{kEffectCodeRestartOnResize2, 1}, Case{0x1003004, 0}}) {
    // Each case starts from a cleared record, although from the second case on the compositor
    // still holds this same object. The code is set after the clearing, which would otherwise wipe
    // it.
    CTableEffectInit(&effect);
    effect.code = c.code;
    compositor.SelectEffect(Object());
    // Selection itself calls Restart, so the count is cleared to leave only what the size change
    // causes.
    effect.calls[kRestart] = 0;
    compositor.OnOutputSizeChanged();
    // The code is asked for once in all three cases, so the third one shows a Restart withheld
    // because of the answer, not because the effect was passed over.
    EXPECT_EQ(effect.calls[kGetCode], 1) << std::hex << c.code;
    EXPECT_EQ(effect.calls[kRestart], c.restarts) << std::hex << c.code;
  }
}

TEST_F(CTableEffectTest, ThePreviewRendersThroughTheTable) {
  FrameBuffer target;
  EXPECT_EQ(target.Resize(320, 240), 1);
  // Only the descriptor is copied. Its pixelHeader still points at the header of `target`, so what
  // the preview draws can be read back from there.
  ImageDescriptor host = *target.imageDescriptor;
  int32_t flags = 0;
  EXPECT_EQ(compositor.RenderPreview(input.imageDescriptor, &host, Object(), &flags), S_OK);
  // The effect is passed straight to the preview without being selected, so no 'h' for Restart
  // comes before the two letters.
  EXPECT_STREQ(effect.order, "fi");
  EXPECT_EQ(Pixel(target, 7, 7), "245,235,55");
}

class CTableEffectExportsTest : public EngineTest {};

TEST_F(CTableEffectExportsTest, ATableWithASlotMissingIsRefusedAndReservedSlotsMayBeEmpty) {
  VideoEngine* engine = Start();
  ASSERT_NE(engine, nullptr);
  CTableEffect effect;
  // The object's address depends only on where the record lies, so it can be taken before the
  // table is filled and stays right through every later CTableEffectInit.
  EffectObject* chosen = CTableEffectObject(&effect);
  const int32_t use = 1;

  struct Case {
    const char* slot;
    size_t offset;
  };
  // These are the slots the library calls. Keeping them as offsets lets one loop empty each in
  // turn while the others stay filled.
  const Case called[] = {{"Detach", offsetof(EffectObjectVtbl, Detach)},
                         {"GetFlags", offsetof(EffectObjectVtbl, GetFlags)},
                         {"NegotiateFormat", offsetof(EffectObjectVtbl, NegotiateFormat)},
                         {"Restart", offsetof(EffectObjectVtbl, Restart)},
                         {"Process", offsetof(EffectObjectVtbl, Process)},
                         {"GetCode", offsetof(EffectObjectVtbl, GetCode)}};
  ImageDescriptor image{};
  // The preview stays open through the whole test, so both exports can be tried against each
  // broken table.
  ASSERT_EQ(KVX_BeginPreview(64, 48), S_OK);
  for (const Case& c : called) {
    CTableEffectInit(&effect);
    std::memset(reinterpret_cast<char*>(&effect.table) + c.offset, 0, sizeof(void*));
    EXPECT_EQ(KVX_SelectEffect(&chosen, &use), E_POINTER) << c.slot;
    EXPECT_EQ(KVX_GetPreviewFrame(chosen, &image), E_POINTER) << c.slot;
    // Selection is carried out on the worker, so the test waits for it before reading the
    // compositor. Without the wait, a null effect could merely mean that the worker had not got
    // there yet.
    Barrier();
    EXPECT_EQ(engine->Compositor()->GetEffect(), nullptr) << c.slot;
    EXPECT_STREQ(effect.order, "") << c.slot << ": nothing of a refused table is called";
  }
  // This is the object's single word under its C++ name. The loop removed one slot at a time,
  // while here the pointer to the table itself is null.
  effect.objectTable = nullptr;
  EXPECT_EQ(KVX_SelectEffect(&chosen, &use), E_POINTER) << "no table at all";

  // The table as CTableEffectInit leaves it: the reserved slots empty.
  CTableEffectInit(&effect);
  EXPECT_EQ(KVX_SelectEffect(&chosen, &use), S_OK);
  Barrier();
  EXPECT_EQ(engine->Compositor()->GetEffect(), chosen);
  EXPECT_EQ(effect.calls[kRestart], 1);
  EXPECT_EQ(KVX_GetPreviewFrame(chosen, &image), S_OK);
  EXPECT_EQ(effect.calls[kGetFlags], 1);
  EXPECT_EQ(effect.calls[kProcess], 1);
  EXPECT_EQ(KVX_EndPreview(), S_OK);
}
