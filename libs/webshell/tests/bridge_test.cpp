/*
 * Table-driven tests of the bridge's standalone checks: which URIs the view may navigate to, how a
 * request message is parsed or refused, which builtin commands a window's capabilities grant, and
 * which event names pass. Every loop wraps its assertion in SCOPED_TRACE with the case's input, so
 * a failing row names itself. The navigation cases look up paths in the shared two-entry asset
 * table; the other tests build their own configs.
 */
#include "bridge.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace webshell;

// The only two asset paths. The navigation cases allow exactly these, plus the bare root, which
// maps to /index.html.
const EmbeddedAsset kAssets[] = {
    {"/index.html", nullptr, 0, 0},
    {"/main.js", nullptr, 0, 0},
};
const AssetTable kTable{kAssets};

TEST(Bridge, NavigationStaysInsideTheEmbeddedAssets) {
  struct Case {
    const char* uri;
    bool allowed;
  };
  // The host must be exactly "app", with no port and no user part; "application" is refused, so
  // the match is on the whole host and not a prefix. Query and fragment are dropped before the
  // path is looked up. Every other scheme is refused, and so is the empty string.
  const Case cases[] = {
      {"webshell://app/index.html", true},
      {"webshell://app/", true},
      {"webshell://app", true},
      {"webshell://app/index.html?x=1#top", true},
      {"webshell://app/main.js", true},
      {"webshell://app/missing.html", false},
      {"webshell://app:8080/index.html", false},
      {"webshell://app@evil/index.html", false},
      {"webshell://application/index.html", false},
      {"webshell://other/index.html", false},
      {"https://example.com/", false},
      {"file:///etc/passwd", false},
      {"about:blank", false},
      {"data:text/html,<script>1</script>", false},
      {"javascript:alert(1)", false},
      {"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.uri);
    EXPECT_EQ(bridge::navigation_allowed(c.uri, kTable), c.allowed);
  }
  // The root path resolves to /index.html, and url_for turns a key back into a full webshell URL.
  EXPECT_EQ(bridge::asset_key_of("webshell://app/"), "/index.html");
  EXPECT_EQ(bridge::url_for("/index.html"), "webshell://app/index.html");
}

// The two closing braces close the args object and the outer request. Example: the outer object
// and args count as two levels, so depth 62 gives 64 levels and is accepted, while depth 63 gives
// 65 and is refused.
std::string nested(const std::string& front, int depth) {
  return front + std::string(static_cast<std::size_t>(depth), '[') +
         std::string(static_cast<std::size_t>(depth), ']') + "}}";
}

TEST(Bridge, RequestsAreParsedOrRefusedWithAReason) {
  // The prefix is 31 bytes, so with 65536 'a's the text is 65567 bytes and over the limit. It is
  // left unterminated on purpose: an oversized request is refused before parsing, so the broken
  // JSON never matters.
  const std::string large = R"({"id":8,"cmd":"x","args":{"a":")" + std::string(64 * 1024, 'a');
  struct Case {
    std::string message;
    bool ok;
    std::optional<std::uint64_t> id;  // the id a refusal can still answer
    const char* text;                 // the command, or the refusal
  };
  // Absent and null args both become an empty object. A negative id counts as no id. In the
  // oversized rows, whitespace around a leading id is tolerated. An id that comes after "cmd",
  // runs on for 70000 digits, or has a leading zero is not answered, while id 0 is.
  const Case cases[] = {
      {R"({"id":1,"cmd":"get_status","args":{}})", true, 1, "get_status"},
      {R"({"id":2,"cmd":"get_status"})", true, 2, "get_status"},
      {R"({"id":3,"cmd":"get_status","args":null})", true, 3, "get_status"},
      {R"({"id":4,"cmd":"x","args":[1]})", false, 4,
       "invalid args `args` for command `x`: expected an object"},
      {R"({"id":5,"cmd":""})", false, 5, "command name must be a non-empty string"},
      {R"({"id":6,"cmd":7})", false, 6, "command name must be a non-empty string"},
      {R"({"cmd":"x"})", false, std::nullopt, "request has no id"},
      {R"({"id":-1,"cmd":"x"})", false, std::nullopt, "request has no id"},
      {R"(["id",1])", false, std::nullopt, "request is not a JSON object"},
      {"not json", false, std::nullopt, "request is not a JSON object"},
      // Sixty-four levels are a request; one more is refused before it is built, however deep.
      {nested(R"({"id":9,"cmd":"x","args":{"a":)", 62), true, 9, "x"},
      {nested(R"({"id":10,"cmd":"x","args":{"a":)", 63), false, 10,
       "request is nested deeper than 64 levels"},
      {nested(R"({"id":11,"cmd":"x","args":{"a":)", 30000), false, 11,
       "request is nested deeper than 64 levels"},
      {nested(R"({"cmd":"x","args":{"a":)", 100), false, std::nullopt,
       "request is nested deeper than 64 levels"},
      // Too large: refused unread, answered only when the id leads the text.
      {large + R"("}})", false, 8, "request is larger than 65536 bytes"},
      {large, false, 8, "request is larger than 65536 bytes"},
      {" {\n\"id\" : 12 ,\"cmd\":\"x\"" + std::string(70000, ' ') + "}", false, 12,
       "request is larger than 65536 bytes"},
      {R"({"cmd":"x","id":13,"args":")" + std::string(70000, 'a') + R"("})", false, std::nullopt,
       "request is larger than 65536 bytes"},
      {R"({"id":14)" + std::string(70000, '4') + "}", false, std::nullopt,
       "request is larger than 65536 bytes"},
      {R"({"id":014,"cmd":")" + std::string(70000, 'a') + R"("})", false, std::nullopt,
       "request is larger than 65536 bytes"},
      {R"({"id":0,"cmd":")" + std::string(70000, 'a') + R"("})", false, 0,
       "request is larger than 65536 bytes"},
  };
  for (const auto& c : cases) {
    // Truncated to 40 characters, because some messages are about 70 KB.
    SCOPED_TRACE(c.message.substr(0, 40));
    const auto parsed = bridge::parse_request(c.message);
    // ASSERT stops the row here, so the wrong side of the expected is never read.
    ASSERT_EQ(parsed.has_value(), c.ok);
    if (parsed) {
      EXPECT_EQ(parsed->id, c.id);
      EXPECT_EQ(parsed->command, c.text);
      // Every accepted request carries object args, even when the message had none.
      EXPECT_TRUE(parsed->args.is_object());
    } else {
      EXPECT_EQ(parsed.error().id, c.id);
      EXPECT_EQ(parsed.error().message, c.text);
    }
  }
}

// Two windows and no capabilities; each test adds the capabilities it checks.
AppConfig two_windows() {
  AppConfig config;
  config.identifier = "org.example.test";
  config.windows = {{.label = "main", .title = "Main"}, {.label = "other", .title = "Other"}};
  return config;
}

TEST(Bridge, CapabilitiesGrantBuiltinsPerWindow) {
  auto config = two_windows();
  // Together these two default sets expand to the five builtins expected below, and only for
  // "main".
  config.capabilities = {{.identifier = "default",
                          .windows = {"main"},
                          .permissions = {"core:default", "dialog:default"}}};
  ASSERT_TRUE(bridge::check_capabilities(config));
  EXPECT_TRUE(bridge::has_capability(config, "main"));
  EXPECT_FALSE(bridge::has_capability(config, "other"));
  using Set = std::set<std::string, std::less<>>;
  EXPECT_EQ(bridge::allowed_builtins(config, "main"),
            (Set{"plugin:dialog|message", "plugin:dialog|open", "plugin:dialog|save",
                 "plugin:event|listen", "plugin:event|unlisten"}));
  EXPECT_EQ(bridge::allowed_builtins(config, "other"), Set{});

  // Replacing the list with one narrow permission leaves "other" with the single command it names.
  config.capabilities = {
      {.identifier = "narrow", .windows = {"other"}, .permissions = {"dialog:allow-message"}}};
  EXPECT_EQ(bridge::allowed_builtins(config, "other"), Set{"plugin:dialog|message"});
}

TEST(Bridge, CapabilitiesNamingUnknownThingsAreRefused) {
  auto config = two_windows();
  config.capabilities = {{.identifier = "default", .windows = {"third"}, .permissions = {}}};
  // The error names the capability and the first unknown window or permission. "fs:default" is not
  // a permission the bridge knows.
  EXPECT_EQ(bridge::check_capabilities(config).error(),
            "capability default names unknown window third");
  config.capabilities = {
      {.identifier = "default", .windows = {"main"}, .permissions = {"fs:default"}}};
  EXPECT_EQ(bridge::check_capabilities(config).error(),
            "capability default names unknown permission fs:default");
}

TEST(Bridge, EventNames) {
  // Letters, digits, '-', '/', ':' and '_' pass. The empty name, spaces, quotes, semicolons and
  // non-ASCII letters are refused.
  for (const char* name : {"hotkey-log", "hotkey-status", "a/b:c_d", "X1"}) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(bridge::valid_event_name(name));
  }
  for (const char* name : {"", "has space", "quote\"", "semi;colon", "ü"}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(bridge::valid_event_name(name));
  }
}

}  // namespace
