/*
 * Tests parsing pedal key names, choosing modifiers from the configuration, and the id and text of
 * a KeyCombination. parse_code trims white space, including non-ASCII spaces, and lower-cases the
 * name before matching it, and its error repeats that normalised name. pedal_modifiers matches the
 * modifier name regardless of case but without trimming, and falls back to option for names it
 * does not know.
 */
#include "cuelark/hotkey/key_combination.h"

#include <gtest/gtest.h>

#include <set>

#include "cuelark/hotkey/hotkey_config.h"

namespace cuelark::hotkey {
namespace {

TEST(ParseCodeTest, NamesBecomePhysicalKeysAfterTrimmingAndLowerCasing) {
  struct Case {
    const char* name;
    PhysicalKey key;
  };
  const Case cases[] = {
      {"0", PhysicalKey::Digit0},    {"4", PhysicalKey::Digit4},
      {"9", PhysicalKey::Digit9},    {" F13 ", PhysicalKey::F13},
      {"f16", PhysicalKey::F16},     {"kp4", PhysicalKey::Keypad4},
      {"KP5", PhysicalKey::Keypad5}, {"\u00a0\tf14\u3000\n", PhysicalKey::F14},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto key = parse_code(c.name);
    ASSERT_TRUE(key) << key.error();
    EXPECT_EQ(*key, c.key);
  }
}

TEST(ParseCodeTest, OtherNamesAreRefusedWithTheNormalisedName) {
  struct Case {
    const char* name;
    const char* error;
  };
  // Lower-casing is Unicode-aware: İ becomes i followed by a combining dot, so the normalised name
  // is longer than the input.
  const Case cases[] = {
      {"a", "Unsupported key: a"},     {"kp1", "Unsupported key: kp1"},
      {"f12", "Unsupported key: f12"}, {"", "Unsupported key: "},
      {"  ", "Unsupported key: "},     {" F17 ", "Unsupported key: f17"},
      {"10", "Unsupported key: 10"},   {"KP\u0130", "Unsupported key: kpi\u0307"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto key = parse_code(c.name);
    ASSERT_FALSE(key);
    EXPECT_EQ(key.error(), c.error);
  }
}

TEST(PedalModifiersTest, ModifierNamesMapToOneSetAndUnknownNamesToOption) {
  struct Case {
    const char* modifier;
    bool require_modifier;
    Modifiers expected;
  };
  // cmd, an empty name and " ctrl" fall back to option. With require_modifier false the set is
  // empty whatever the name is.
  const Case cases[] = {
      {"option", true, {.option = true}},   {"alt", true, {.option = true}},
      {"cmd", true, {.option = true}},      {"", true, {.option = true}},
      {" ctrl", true, {.option = true}},    {"Control", true, {.control = true}},
      {"CTRL", true, {.control = true}},    {"Shift", true, {.shift = true}},
      {"super", true, {.command = true}},   {"WIN", true, {.command = true}},
      {"windows", true, {.command = true}}, {"ctrl", false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.modifier);
    HotkeyConfig config;
    config.modifier = c.modifier;
    config.require_modifier = c.require_modifier;
    EXPECT_EQ(pedal_modifiers(config), c.expected);
  }
}

TEST(KeyCombinationTest, EveryCombinationHasItsOwnIdAndEqualOnesShareIt) {
  std::set<std::uint32_t> ids;
  int combinations = 0;
  // Four modifier flags give 16 sets. Counting as many distinct ids as combinations over every key
  // value from 0 to F16 shows that no two combinations share an id.
  for (int mods = 0; mods < 16; ++mods) {
    for (int key = 0; key <= static_cast<int>(PhysicalKey::F16); ++key) {
      const KeyCombination combination{
          {(mods & 1) != 0, (mods & 2) != 0, (mods & 4) != 0, (mods & 8) != 0},
          static_cast<PhysicalKey>(key)};
      ids.insert(combination.id());
      ++combinations;
    }
  }
  EXPECT_EQ(ids.size(), static_cast<std::size_t>(combinations));
  const KeyCombination a{{.option = true}, PhysicalKey::F13};
  EXPECT_EQ(a.id(), (KeyCombination{{.option = true}, PhysicalKey::F13}).id());
  EXPECT_EQ(a.text(), "Alt+F13");
  EXPECT_EQ((KeyCombination{{.command = true}, PhysicalKey::F13}).text(), "Super+F13");
  // text spells Control in full, unlike the Ctrl of HotkeyConfig::summary, and puts Control before
  // Shift.
  EXPECT_EQ((KeyCombination{{.control = true, .shift = true}, PhysicalKey::Keypad5}).text(),
            "Control+Shift+KP5");
}

}  // namespace
}  // namespace cuelark::hotkey
