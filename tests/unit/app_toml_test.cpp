/*
 * Tests for parse_app_toml and load_app_toml. The reader cases pin the model each accepted text
 * yields, across tables, arrays standing for tables, inline tables, dotted keys and skipped
 * unknown keys. They also pin the usage errors for wrong types, which name the first offending key
 * in document order. Later groups check texts the reader must judge before the TOML library sees
 * them: non-ASCII outside strings, the starts of headers and array elements, quotes right after a
 * string, and key nesting depth. The LoadAppToml fixture runs in a fresh temporary folder that is
 * the current directory, and its cases cover missing, oversized, non-regular, invalid and
 * unreadable files.
 */
#include "config/app_toml.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "support/process.hpp"
#include "support/scoped_state.hpp"

namespace quarn {
namespace {

// Builds an expected model: app is web, then change applies the case's edits. Every other field
// keeps its default, so a case states only what it alters.
AppToml model_with(const std::function<void(AppToml&)>& change) {
    AppToml model;
    model.app = "web";
    change(model);
    return model;
}

// A file reads (empty `error`) or is refused as a usage error with that text.
void expect_reading(const std::string& text, const std::string& error) {
    auto model = parse_app_toml(text);
    if (error.empty()) {
        EXPECT_TRUE(model.ok()) << model.error().message;
        return;
    }
    ASSERT_FALSE(model.ok());
    EXPECT_EQ(model.error().kind, ErrorKind::usage);
    // parse_app_toml puts this prefix on every refusal, so error holds only the text after it.
    EXPECT_EQ(model.error().message, "invalid app.toml: " + error);
}

struct ReadCase {
    std::string name;
    std::string text;
    AppToml expected;
};

TEST(AppTomlReader, ReadsEveryShapeItAccepts) {
    const std::vector<ReadCase> cases = {
        {"only app takes every default", "app = \"web\"\n", model_with([](AppToml&) {})},
        {"empty checks section makes checks present", "app = \"web\"\n[http.checks]\n",
         model_with([](AppToml& m) { m.http.checks = HttpChecks{}; })},
        {"empty kind stays empty", "app = \"web\"\nkind = \"\"\n",
         model_with([](AppToml& m) { m.kind = ""; })},
        {"empty app is accepted here", "app = \"\"\n", model_with([](AppToml& m) { m.app = ""; })},
        {"other string notations", "app = 'web'\nkind = \"\"\"\nworker\"\"\"\n",
         model_with([](AppToml& m) { m.kind = "worker"; })},
        {"negative port and zero replicas unchanged",
         "app = \"web\"\n[http]\nport = -1\n[scale]\nreplicas = 0x0\n", model_with([](AppToml& m) {
             // These are kept as written: a negative port and a hexadecimal zero pass without any
             // range check.
             m.http.port = -1;
             m.scale.replicas = 0;
         })},
        {"every table in table shape",
         "app = \"web\"\nproject = \"p\"\nkind = \"cron\"\n"
         "[deploy]\nimage = \"img:1\"\n"
         "[http]\nport = 80\n[http.checks]\npath = \"/h\"\ninterval = \"10s\"\ntimeout = \"2s\"\n"
         "[env]\nB = \"2\"\nA = \"1\"\n\"dotted.name\" = \"3\"\n"
         "[scale]\nreplicas = 3\nsize = \"small\"\n"
         "[network]\nnetwork = \"default\"\nsecurity_groups = [\"sg1\", \"sg2\"]\n"
         "[cron]\nschedule = \"0 * * * *\"\ncommand = [\"run\", \"job\"]\n"
         "[static]\ndir = \"site\"\nspa = true\nnot_found = \"404.html\"\nimmutable = []\n",
         model_with([](AppToml& m) {
             m.project = "p";
             m.kind = "cron";
             m.deploy.image = "img:1";
             m.http.port = 80;
             m.http.checks = HttpChecks{"/h", "10s", "2s"};
             // The quoted name dotted.name stays one env name, not a nested table.
             m.env = {{"A", "1"}, {"B", "2"}, {"dotted.name", "3"}};
             m.scale = {3, "small"};
             m.network = {"default", std::vector<std::string>{"sg1", "sg2"}};
             m.cron = {"0 * * * *", std::vector<std::string>{"run", "job"}};
             m.static_site = {"site", true, "404.html", std::vector<std::string>{}};
         })},
        {"every table in array shape",
         "app = \"web\"\ndeploy = [\"img:1\"]\nhttp = [80, [\"/h\", \"10s\"]]\n"
         "scale = [3, \"small\"]\nnetwork = [\"default\", [\"sg1\"]]\n"
         "cron = [\"0 * * * *\", [\"run\"]]\n"
         "static = [\"site\", true, \"404.html\", [\"assets\"], \"ignored\", 5]\n",
         model_with([](AppToml& m) {
             // The array shape fills fields by position. The second element of http is the checks
             // array, whose missing third element leaves timeout absent. Elements of static past
             // the fourth are ignored.
             m.deploy.image = "img:1";
             m.http.port = 80;
             m.http.checks = HttpChecks{"/h", "10s", std::nullopt};
             m.scale = {3, "small"};
             m.network = {"default", std::vector<std::string>{"sg1"}};
             m.cron = {"0 * * * *", std::vector<std::string>{"run"}};
             m.static_site = {"site", true, "404.html", std::vector<std::string>{"assets"}};
         })},
        {"short arrays leave the rest absent",
         "app = \"web\"\nstatic = [\"site\"]\nhttp = [8080]\ndeploy = []\n",
         model_with([](AppToml& m) {
             // deploy = [] leaves the image at its default, and http = [8080] sets only the port,
             // so checks stay absent.
             m.static_site.dir = "site";
             m.http.port = 8080;
         })},
        {"inline tables and dotted keys",
         "app = \"web\"\nhttp.port = 81\nscale = { size = \"l\" }\n", model_with([](AppToml& m) {
             m.http.port = 81;
             m.scale.size = "l";
         })},
        {"unknown keys skipped at every level",
         "app = \"web\"\nApp = 1\nextra = { a = 1 }\n[[more]]\nx = 1\n"
         "[deploy]\nimage = \"i\"\nimg = 5\n[deploy.sub]\nq = true\n"
         "[http]\nPort = \"x\"\n[http.checks]\njunk = { a = 1 }\n[[http.checks.list]]\nz = 1\n"
         "[static]\nSPA = \"yes\"\n",
         model_with([](AppToml& m) {
             // [http.checks] holds only unknown keys, yet checks still become present, as with an
             // empty table. Keys that differ only in case, such as App, Port and SPA, are unknown,
             // so their wrong types go unreported.
             m.deploy.image = "i";
             m.http.checks = HttpChecks{};
         })},
    };
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto model = parse_app_toml(c.text);
        ASSERT_TRUE(model.ok()) << model.error().message;
        EXPECT_EQ(*model, c.expected);
    }
}

// The names come out as B, a, b: byte order puts upper case first, whatever the order in the file.
TEST(AppTomlReader, EnvComesOutInByteOrder) {
    auto model = parse_app_toml("app = \"w\"\nenv = { b = \"2\", B = \"1\", a = \"3\" }\n");
    ASSERT_TRUE(model.ok());
    std::vector<std::string> names;
    for (const auto& [name, value] : model->env) names.push_back(name);
    EXPECT_EQ(names, (std::vector<std::string>{"B", "a", "b"}));
}

struct ErrorCase {
    std::string name;
    std::string text;
    std::vector<std::string> mentions;  // each must appear in the message
};

TEST(AppTomlReader, RefusesWithTheFirstOffendingKey) {
    const std::vector<ErrorCase> cases = {
        {"empty file", "", {"missing field `app`"}},
        {"only comments", "# nothing\n# here\n", {"missing field `app`"}},
        {"keys are case-sensitive", "App = \"web\"\n", {"missing field `app`"}},
        {"port as text", "app = \"w\"\n[http]\nport = \"80\"\n", {"`http.port`", "line 3"}},
        {"port as float", "app = \"w\"\n[http]\nport = 80.0\n", {"`http.port`", "a float"}},
        {"interval as integer",
         "app = \"w\"\n[http.checks]\ninterval = 10\n",
         {"`http.checks.interval`", "an integer"}},
        {"env value an inline table",
         "app = \"w\"\n[env]\nDB = { secret = \"s\", key = \"k\" }\n",
         {"`env.DB`"}},
        {"env value a number", "app = \"w\"\nenv = { N = 1 }\n", {"`env.N`"}},
        {"env as an array", "app = \"w\"\nenv = [\"A\"]\n", {"`env`"}},
        {"deploy as text", "app = \"w\"\ndeploy = \"img\"\n", {"`deploy`", "struct DeployTable"}},
        {"deploy as array of tables",
         "app = \"w\"\n[[deploy]]\nimage = \"i\"\n",
         {"`deploy.image`", "a table"}},
        {"checks as a boolean", "app = \"w\"\nhttp = { checks = true }\n", {"struct HttpChecks"}},
        {"http as an integer", "app = \"w\"\nhttp = 1\n", {"struct HttpTable"}},
        {"scale as text", "app = \"w\"\nscale = \"big\"\n", {"struct ScaleTable"}},
        {"network as boolean", "app = \"w\"\nnetwork = false\n", {"struct NetworkTable"}},
        {"cron as float", "app = \"w\"\ncron = 1.5\n", {"struct CronTable"}},
        {"static as text", "app = \"w\"\nstatic = \"dist\"\n", {"struct StaticTable"}},
        {"date-time in place of a table",
         "app = \"w\"\nscale = 1979-05-27T07:32:00Z\n",
         {"struct ScaleTable"}},
        {"single text for a list",
         "app = \"w\"\n[network]\nsecurity_groups = \"sg\"\n",
         {"`network.security_groups`"}},
        {"list element not a text",
         "app = \"w\"\n[cron]\ncommand = [\"a\", 1]\n",
         {"`cron.command`", "line 3"}},
        {"spa as text", "app = \"w\"\n[static]\nspa = \"yes\"\n", {"`static.spa`"}},
        {"app as integer", "app = 1\n", {"`app`"}},
        {"wrong type reported before missing app", "[http]\nport = \"x\"\n", {"`http.port`"}},
        {"document order, not key order",
         "app = \"w\"\n[http]\nport = \"x\"\n[deploy]\nimage = 1\n",
         {"`http.port`"}},
        {"top-level key before tables", "kind = 1\n[deploy]\nimage = 2\n", {"`kind`"}},
        {"array shape element types", "app = \"w\"\nhttp = [\"80\"]\n", {"`http.port`"}},
        {"repeated key", "app = \"w\"\napp = \"v\"\n", {"line 2"}},
        {"table defined twice", "app = \"w\"\n[scale]\n[scale]\n", {"line 3"}},
        {"syntax error", "app = \n", {"line 1"}},
    };
    for (const ErrorCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto model = parse_app_toml(c.text);
        ASSERT_FALSE(model.ok());
        EXPECT_EQ(model.error().kind, ErrorKind::usage);
        // rfind from position 0 matches only when the prefix is at the very start.
        EXPECT_EQ(model.error().message.rfind("invalid app.toml: ", 0), 0u)
            << model.error().message;
        for (const std::string& mention : c.mentions) {
            EXPECT_NE(model.error().message.find(mention), std::string::npos)
                << model.error().message << " lacks " << mention;
        }
    }
}

// Non-ASCII characters where the TOML library tests for white space. Its
// packaged version reaches undefined behaviour on U+00A1..U+0499 there (the
// sanitizer build stops on it), so these must be judged before it sees them.
TEST(ParseAppToml, NonAsciiOutsideStringsNeverReachesTheLibrary) {
    struct Case {
        std::string name;
        std::string text;
        std::string error;  // empty: the file reads, with `app` below
        std::string app;
    };
    // Columns are one-based and point at the offending character itself: in app = é, six
    // characters come before it, so it is at column 7. After a line-ending backslash, white space
    // up to the next character is dropped. A no-break space is not white space there, so it is
    // kept as content.
    const std::vector<Case> cases = {
        {"bare value", "app = \u00e9\n",
         "unexpected character outside a string '\u00e9' at line 1, column 7", ""},
        {"bare key", "app = \"w\"\n\u00e9t\u00e9 = 1\n",
         "unexpected character outside a string '\u00e9' at line 2, column 1", ""},
        {"after a value", "app = \"w\" \u0419\n",
         "unexpected character outside a string '\u0419' at line 1, column 11", ""},
        {"table header", "app = \"w\"\n[\u00a1]\n",
         "unexpected character outside a string '\u00a1' at line 2, column 2", ""},
        {"after a literal string", "app = 'w'\u0499\n",
         "unexpected character outside a string '\u0499' at line 1, column 10", ""},
        {"escaped in a multi-line string", "app = \"\"\"a\\\u00e9\"\"\"\n",
         "invalid escape sequence '\u00e9' at line 1, column 12", ""},
        {"escaped in a string", "app = \"a\\\u00e9\"\n",
         "invalid escape sequence '\u00e9' at line 1, column 10", ""},
        {"blanks after a line-ending backslash", "app = \"\"\"a\\  \u00e9\"\"\"\n",
         "a line-ending backslash must be the last character on its line, saw '\u00e9' at "
         "line 1, column 14",
         ""},
        {"first character after a line-ending backslash",
         "app = \"\"\"a\\\n  \u00e9t\u00e9\"\"\"\n", "", "a\u00e9t\u00e9"},
        {"no-break space after a line-ending backslash", "app = \"\"\"a\\\n\u00a0b\"\"\"\n", "",
         "a\u00a0b"},
        {"in strings, keys and comments",
         "# caf\u00e9\napp = \"\u00e9\" # \u00e9\n[env]\n\"\u00e9\" = '\u00e9'\n"
         "x = \"\"\"\u00e9\"\"\"\"\"\ny = '''\u00e9'''\n",
         "", "\u00e9"},
        {"byte order mark", "\ufeffapp = \"w\"\n", "", "w"},
        {"literal string with a backslash and a quote", "app = 'a\\\"\u00e9'\n", "", "a\\\"\u00e9"},
        {"multi-line literal string", "app = '''\nx\"\\'\u00e9''''\n", "", "x\"\\'\u00e9'"},
        {"past a quote the library reads otherwise in an invalid file",
         "app =[2k\"co\"m\":T\"\"\"\"b\"\u00e9 = 0\n{\n", "(library)", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto model = parse_app_toml(c.text);
        if (c.error.empty()) {
            ASSERT_TRUE(model.ok()) << model.error().message;
            EXPECT_EQ(model->app, c.app);
        } else if (c.error == "(library)") {
            EXPECT_FALSE(model.ok());  // refused by the library, which saw ASCII only
        } else {
            ASSERT_FALSE(model.ok());
            EXPECT_EQ(model.error().kind, ErrorKind::usage);
            EXPECT_EQ(model.error().message, "invalid app.toml: " + c.error);
        }
    }
}

// The library starts a table header's name and an array's element without
// checking their first character (an assertion, undefined behaviour where
// assertions are off); arrays of arrays that begin a line are values, not
// headers.
TEST(ParseAppToml, HeadersAndArraysTheLibraryDoesNotCheck) {
    struct Case {
        std::string name;
        std::string text;
        std::string error;  // empty: the file reads
    };
    // The NUL case gives the string an explicit length of 14, because a literal alone would end at
    // the NUL. A bracket with nothing after it is refused at the next column, with or without a
    // newline. An array that opens at the start of a line inside a value is read as a value, not
    // as a header.
    const std::vector<Case> cases = {
        {"punctuation", "app = \"w\"\n[)s]\n",
         "unexpected character at the start of a table header's name ')' at line 2, column 2"},
        {"array of tables", "app = \"w\"\n[[ )]]\n",
         "unexpected character at the start of a table header's name ')' at line 2, column 4"},
        {"after a tab", "app = \"w\"\n[\t)]\n",
         "unexpected character at the start of a table header's name ')' at line 2, column 3"},
        {"a NUL byte", std::string("app = \"w\"\n[\0]\n", 14),
         std::string("unexpected character at the start of a table header's name '") + '\0' +
             "' at line 2, column 2"},
        {"nothing after the bracket", "app = \"w\"\n[\n",
         "a table header ends before its name at line 2, column 2"},
        {"nothing at all after the bracket", "app = \"w\"\n[",
         "a table header ends before its name at line 2, column 2"},
        {"a brace where an array holds a value", "app = [1, }\n",
         "unexpected character where an array holds a value '}' at line 1, column 11"},
        {"a brace after a comment in an array", "app = [ # c\n }\n",
         "unexpected character where an array holds a value '}' at line 2, column 2"},
        {"a brace in an array in a table", "app = { a = [ } ] }\n",
         "unexpected character where an array holds a value '}' at line 1, column 15"},
        {"quoted and bare names", "app = \"w\"\n[env]\n[\"x y\"]\n[ 'z' ]\n", ""},
        {"arrays that begin a line",
         "app = \"w\"\n[http]\nx = [\n  [\n    1\n  ],\n  [{a = 1}],\n  [+1],\n]\n", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // expect_reading treats an empty error as a file that must read.
        expect_reading(c.text, c.error);
    }
}

// A literal string is handed to the library as a basic one, so a quote right
// after any string could join the delimiter before it into one run of quotes:
// `'''abc''''''` read as `abc''"`, `''"x"""` as a multi-line string. TOML
// refuses a quote there; a multi-line string's own run ends with at most two
// quotes of content.
TEST(ParseAppToml, QuotesAtTheEndOfAStringReadAsTomlReadsThem) {
    struct Case {
        std::string name;
        std::string text;
        std::string error;  // empty: the file reads as `expected`
        AppToml expected;
    };
    struct Form {
        std::string name;
        std::string delimiter;
    };
    const Form forms[] = {{"basic", "\""},
                          {"literal", "'"},
                          {"multi-line basic", "\"\"\""},
                          {"multi-line literal", "'''"}};
    // Builds the exact text of a refusal for a quote at the given line and column.
    const auto refused = [](char quote, std::size_t line, std::size_t column) {
        return "unexpected character right after a string '" + std::string(1, quote) +
               "' at line " + std::to_string(line) + ", column " + std::to_string(column);
    };
    // An expected model whose only change is the deploy image. model_with runs at once, so
    // capturing value by reference is enough.
    const auto image = [](const std::string& value) {
        return model_with([&value](AppToml& m) { m.deploy.image = value; });
    };
    const std::string head = "app = \"web\"\n[deploy]\nimage = ";
    std::vector<Case> cases;
    for (const Form& form : forms) {
        // own decides whether a run of quotes closes the string or is plain content inside it.
        const char own = form.delimiter[0];
        const std::size_t width = form.delimiter.size();
        for (const char quote : {'"', '\''}) {
            for (std::size_t count = 3; count <= 8; ++count) {
                const std::string run(count, quote);
                const std::string name = form.name + " + " + run;
                if (quote == own) {
                    // The run closes the string: a multi-line one keeps up to two quotes.
                    const std::string text = head + form.delimiter + "abc" + run + "\n";
                    // A multi-line string takes its three closing quotes plus up to two quotes of
                    // content: """abc"""" reads as abc". A longer run is refused at its sixth
                    // quote, 12 + 3 + 5. A one-quote string is refused at its second quote, 12 + 1
                    // + 1 = 14.
                    if (width == 3 && count <= 5) {
                        cases.push_back({name, text, "", image("abc" + run.substr(3))});
                    } else {
                        cases.push_back(
                            {name, text, refused(quote, 3, 12 + width + (width == 3 ? 5 : 1)), {}});
                    }
                    continue;
                }
                // A run of the other quote right after a closed string is refused at its first
                // quote, column 12 + 2w. The same run placed inside the string is plain content.
                const std::string closed = form.delimiter + "abc" + form.delimiter;
                cases.push_back({name + " after it",
                                 head + closed + run + "\n",
                                 refused(quote, 3, 12 + 2 * width),
                                 {}});
                cases.push_back({name + " inside it",
                                 head + form.delimiter + "abc" + run + form.delimiter + "\n", "",
                                 image("abc" + run)});
            }
        }
    }
    // Fixed cases put the quote after strings in env tables, arrays, inline tables and keys. The
    // last case shows what may follow a string: a comment, a comma, =, a closing brace or bracket,
    // or a dot. It also shows that each multi-line string may end with two quotes of content.
    const std::vector<Case> placed = {
        {"one quote after a multi-line literal string",
         head + "'''abc'''\"\n",
         refused('"', 3, 18),
         {}},
        {"in a table of the environment",
         "app = \"w\"\n[env]\nA = '''x''''''\n",
         refused('\'', 3, 14),
         {}},
        {"an empty literal string, then a basic one",
         "app = ''\"x\"\"\"\n",
         refused('"', 1, 9),
         {}},
        {"an empty basic string, then a literal one",
         "app = \"\"'''x'''\n",
         refused('\'', 1, 9),
         {}},
        {"in an array",
         "app = \"w\"\n[network]\nsecurity_groups = [\"\"\"a\"\"\"'']\n",
         refused('\'', 3, 27),
         {}},
        {"in an inline table", "app = \"w\"\nenv = { A = ''\"x\"\"\" }\n", refused('"', 2, 15), {}},
        {"in a key", "app = \"w\"\n''\"x\" = 1\n", refused('"', 2, 3), {}},
        {"what may follow a string",
         "app = 'web'#c\nenv = {'A'='''x''''','B'=\"\"\"y\"\"\"\"\"}\n"
         "network = {security_groups = ['a','''b''''',\"c\"]}\n'http'.'port' = 1\n",
         "", model_with([](AppToml& m) {
             m.env = {{"A", "x''"}, {"B", "y\"\""}};
             m.network.security_groups = std::vector<std::string>{"a", "b''", "c"};
             m.http.port = 1;
         })},
    };
    cases.insert(cases.end(), placed.begin(), placed.end());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Error cases go through expect_reading, and read cases compare the whole model.
        if (!c.error.empty()) {
            expect_reading(c.text, c.error);
            continue;
        }
        auto model = parse_app_toml(c.text);
        ASSERT_TRUE(model.ok()) << model.error().message;
        EXPECT_EQ(*model, c.expected);
    }
}

// The library walks nested tables recursively, and a dotted key or header
// nests one table per dot: a long enough path ran it out of stack.
TEST(ParseAppToml, KeysNestNoDeeperThanTheLibraryLetsValuesNest) {
    // path(n) is n components a joined by dots, 2n − 1 characters long.
    const auto path = [](std::size_t components) {
        std::string text = "a";
        for (std::size_t i = 1; i < components; ++i) text += ".a";
        return text;
    };
    struct Case {
        std::string name;
        std::string text;
        std::string error;  // empty: the file reads
    };
    const std::string app = "app = \"w\"\n";
    // The limit is 256 levels, and the x. prefix adds one. So x. + path(255) reads, and so do a
    // header of 200 components with a key of 56 under it. Past the limit, the error points at the
    // dot that would open level 257. With the 300000 path that is column 512: x at 1, its dot at
    // 2, the 255th a at 511. Keys inside arrays and inline tables count toward the same depth,
    // while siblings each start again from their parent's depth.
    const std::vector<Case> cases = {
        {"a dotted key past the stack", app + "x." + path(300'000) + " = 1\n",
         "keys and values nest more than 256 levels deep at line 2, column 512"},
        {"a table header past the stack", app + "[x." + path(300'000) + "]\n",
         "keys and values nest more than 256 levels deep at line 2, column 513"},
        {"a dotted key at the limit", app + "x." + path(255) + " = 1\n", ""},
        {"a header and a key under it at the limit",
         app + "[" + path(200) + "]\n" + path(56) + " = 1\n[y]\n" + path(255) + " = 1\n", ""},
        {"a header and a key under it past the limit",
         app + "[" + path(200) + "]\n" + path(57) + " = 1\n",
         "keys and values nest more than 256 levels deep at line 3, column 112"},
        {"keys inside inline tables and arrays",
         app + "x = [{" + path(200) + " = [{" + path(100) + " = 1}]}]\n",
         "keys and values nest more than 256 levels deep at line 2, column 516"},
        {"siblings stay at their depth",
         app + "x = {" + path(200) + " = 1, " + path(199) + ".b = 2}\ny = [1.5, 2.5, 3.5]\n", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        expect_reading(c.text, c.error);
    }
}

// Each test gets a fresh temporary folder as the current directory. m_cwd is declared after m_dir,
// so it is built once the folder exists and destroyed before the folder is.
class LoadAppToml : public testing::Test {
protected:
    test::TempDir m_dir;
    test::ScopedCwd m_cwd{m_dir.path()};
};

// Every not-found outcome below must carry exactly this text.
constexpr const char* k_not_found = "no app.toml in the current directory (run `quarn init`)";

void expect_not_found(const Result<AppToml>& model) {
    ASSERT_FALSE(model.ok());
    EXPECT_EQ(model.error().kind, ErrorKind::not_found);
    EXPECT_EQ(model.error().message, k_not_found);
}

TEST_F(LoadAppToml, ReadsTheFileInTheCurrentFolder) {
    test::write_file(m_dir / "app.toml", "app = \"here\"\n");
    auto model = load_app_toml();
    ASSERT_TRUE(model.ok());
    EXPECT_EQ(model->app, "here");
}

TEST_F(LoadAppToml, MissingFileIsNotFound) { expect_not_found(load_app_toml()); }

// A file of gigabytes (here sparse; a link to a file of /proc reads as much)
// is refused before any of it is read.
TEST_F(LoadAppToml, AFileFarTooLargeIsRefusedUnread) {
    test::write_file(m_dir / "app.toml", "app = \"here\"\n");
    // 8 << 30 bytes is 8 GiB, far past the 1 MiB limit the message states.
    std::filesystem::resize_file(m_dir / "app.toml", std::uintmax_t{8} << 30);
    auto model = load_app_toml();
    ASSERT_FALSE(model.ok());
    EXPECT_EQ(model.error().kind, ErrorKind::usage);
    EXPECT_EQ(model.error().message, "invalid app.toml: the file is larger than 1 MiB");
}

TEST_F(LoadAppToml, ParentFolderIsNotSearched) {
    test::write_file(m_dir / "app.toml", "app = \"here\"\n");
    std::filesystem::create_directory(m_dir / "sub");
    // A nested ScopedCwd moves into sub, over the fixture's own.
    test::ScopedCwd sub(m_dir / "sub");
    expect_not_found(load_app_toml());
}

// A folder with the file's name is reported as not found, like a missing file.
TEST_F(LoadAppToml, FolderNamedAppTomlIsNotFound) {
    std::filesystem::create_directory(m_dir / "app.toml");
    expect_not_found(load_app_toml());
}

// 0xFF is never valid in UTF-8. Such a file is reported as not found, not as a usage error.
TEST_F(LoadAppToml, InvalidUtf8IsNotFound) {
    test::write_file(m_dir / "app.toml", "app = \"w\xff\"\n");
    expect_not_found(load_app_toml());
}

// Opening a named pipe for reading waits for a writer; a device may never end.
TEST_F(LoadAppToml, PipeOrDeviceIsNotFoundAndDoesNotBlock) {
    ASSERT_EQ(::mkfifo((m_dir / "app.toml").c_str(), 0600), 0);
    expect_not_found(load_app_toml());
    // The pipe is removed so that the link can take its name.
    std::filesystem::remove(m_dir / "app.toml");
    std::filesystem::create_symlink("/dev/zero", m_dir / "app.toml");
    expect_not_found(load_app_toml());
}

// Root reads files without read permission: the reading then runs as
// nobody, whose folder the test's becomes.
TEST_F(LoadAppToml, UnreadableFileIsNotFound) {
    test::write_file(m_dir / "app.toml", "app = \"w\"\n");
    ::chmod((m_dir / "app.toml").c_str(), 0);
    test::give_to_unprivileged(m_dir.path());
    // The outcome comes back as text: "read", or the error's kind and message, which the test
    // compares in one check.
    const std::string outcome = test::run_unprivileged([] {
        auto model = load_app_toml();
        if (model.ok()) return std::string("read");
        return (model.error().kind == ErrorKind::not_found ? "not found: " : "another kind: ") +
               model.error().message;
    });
    EXPECT_EQ(outcome, std::string("not found: ") + k_not_found);
}

}  // namespace
}  // namespace quarn
