// The keyword planner: clauses, keywords, quoted phrases, verdicts over hand-made catalogues, the
// sentences a refused clause becomes, and whole instructions planned into steps.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "adapters/app_adapter.h"
#include "agent_config.h"
#include "planning/keywords.h"
#include "planning_entries.h"
#include "vesk/lower_case.h"
#include "vorel/markdown.h"

namespace vesk_agent::planning::keywords {
namespace {

using namespace vesk_agent::planning::testing;
using Strings = std::vector<std::string>;

// One row shared by the clause, keyword and phrase tables: an input and the strings expected from
// it, in order.
struct TextCase {
  const char* label;
  std::string input;
  Strings expected;
};

// Cuts happen at " and ", " then ", " and then ", ", and " and ", then ", each needing an ASCII
// space on both sides and matched case-sensitively. They never happen inside a matched quotation.
// Pieces are trimmed of Unicode blanks and empty ones dropped. For "a and and b", the first " and
// " takes the blank after it, so the second "and" has no leading blank and stays in "and b".
TEST(KeywordClausesTest, CutAtJoiningPhrasesOutsideQuotations) {
  const std::vector<TextCase> cases = {
      {"no separator", "insert a table", {"insert a table"}},
      {"comma and then", "Make the title bold, and then insert a table", {"Make the title bold", "insert a table"}},
      {"and then", "bold and then table", {"bold", "table"}},
      {"comma then, then", "a, then b then c", {"a", "b", "c"}},
      {"comma and, and", "a, and b and c", {"a", "b", "c"}},
      // The longer phrase is tried first at the same position: no stray comma or "then" is left.
      {"comma and then is one cut", "a, and then b", {"a", "b"}},
      {"comma then is one cut", "a, then b", {"a", "b"}},
      {"case-sensitive", "Bold And Then table", {"Bold And Then table"}},
      {"AND in capitals", "bold AND table", {"bold AND table"}},
      {"blank needed after the phrase", "a and thenb", {"a", "thenb"}},
      {"no blank before", "band then", {"band then"}},
      {"inside a word", "brand andy", {"brand andy"}},
      {"line break is no blank", "a\nand b", {"a\nand b"}},
      {"straight quotes", "type \"x and then y\" and bold", {"type \"x and then y\"", "bold"}},
      {"curly quotes", "type \u201cx and y\u201d then bold", {"type \u201cx and y\u201d", "bold"}},
      {"unmatched straight quote keeps the rest whole", "say \"a and b", {"say \"a and b"}},
      {"curly close without open", "a \u201d and b", {"a \u201d", "b"}},
      {"straight open, curly close", "say \"a\u201d and b", {"say \"a\u201d", "b"}},
      {"curly open, straight close", "say \u201ca\" and b", {"say \u201ca\"", "b"}},
      {"curly open twice stays open", "\u201ca \u201cb and c", {"\u201ca \u201cb and c"}},
      {"leading separator", " and x", {"x"}},
      {"trailing separator", "x and ", {"x"}},
      {"separators only", " and  and then ", {}},
      {"empty", "", {}},
      {"blanks", "   ", {}},
      {"double blanks around", "x  and  y", {"x", "y"}},
      {"unicode white space trimmed", "\u00a0x\u3000 and y\u2029", {"x", "y"}},
      // The blank after a separator is its own: " and " right after it lacks its leading blank.
      {"separators back to back", "a and and b", {"a", "and b"}},
      {"accented clause", "\u00e9crire \u00e7a and then fin", {"\u00e9crire \u00e7a", "fin"}},
      {"invalid utf-8 is kept", "\xff and \xfe", {"\xff", "\xfe"}},
  };
  // Each expectation compares the whole list, so a stray empty clause or an extra cut fails the
  // row.
  for (const auto& c : cases) EXPECT_EQ(split_clauses(c.input), c.expected) << c.label;
}

// Keywords are runs of letters and digits of any script, fully lower-cased and kept at three
// characters or more, counted as characters. Stop words are removed after lower-casing and only as
// whole words. For "h1 h2 100 2024-05", the hyphen splits "2024" from "05", and only "100" and
// "2024" are long enough. An invalid byte also splits a run, which leaves "ab" and "cd" too short.
TEST(KeywordClausesTest, KeywordsAreLongLowerCasedLetterAndDigitRuns) {
  const std::vector<TextCase> cases = {
      {"stop words and short words", "Please insert a table", {"insert", "table"}},
      {"nothing left", "a an to", {}},
      {"duplicates kept in order", "THE Table table Bold", {"table", "table", "bold"}},
      {"stop words after lower-casing", "PLEASE MAKE THE Outline", {"outline"}},
      {"stop words whole only", "make made makes into intonation", {"makes", "intonation"}},
      {"punctuation separates", "bold-italic_text,done!", {"bold", "italic", "text", "done"}},
      {"digits", "h1 h2 100 2024-05", {"100", "2024"}},
      {"other scripts' digits", "\u0663\u0664\u0665 \u0663\u0664", {"\u0663\u0664\u0665"}},
      {"characters not bytes: two kanji are short", "\u65e5\u672c", {}},
      {"characters not bytes: three accented letters", "\u00c9T\u00c9 ab", {"\u00e9t\u00e9"}},
      {"one run of kana and kanji", "\u8868\u3092\u633f\u5165", {"\u8868\u3092\u633f\u5165"}},
      {"full lower-casing: final sigma", "\u039f\u0394\u039f\u03a3 \u03a3\u039f\u03a6\u0399\u0391",
       {"\u03bf\u03b4\u03bf\u03c2", "\u03c3\u03bf\u03c6\u03b9\u03b1"}},
      {"letter-like symbols and blanks separate", "tab\u00a0le\u2192row", {"tab", "row"}},
      {"invalid utf-8 separates", "ab\xff" "cd table", {"table"}},
      {"empty", "", {}},
  };
  // Keywords keep duplicates and order, which the scoring below relies on when a repeated word
  // counts twice.
  for (const auto& c : cases) EXPECT_EQ(keywords_of(c.input), c.expected) << c.label;
}

// Straight-quoted phrases come before curly ones, whatever their order in the text. An odd number
// of straight quotes yields no straight phrases at all, so "\"a\" \"b" gives none even though its
// first pair matches. A curly close before any open is ignored, and a second curly open stays
// inside the phrase. Phrases are trimmed, and blank ones are dropped.
TEST(KeywordClausesTest, QuotedPhrasesAsWritten) {
  const std::vector<TextCase> cases = {
      {"one straight", "Type \"Hello World\" here", {"Hello World"}},
      {"two straight", "insert \"a\" and \"b\"", {"a", "b"}},
      {"unmatched straight", "insert \"a", {}},
      {"three straight quotes", "\"a\" \"b", {}},
      {"blank phrase dropped", "say \"   \" now", {}},
      {"trimmed", "say \" hi \"", {"hi"}},
      {"curly", "\u201cx\u201d and \u201c y \u201d", {"x", "y"}},
      {"curly unclosed", "say \u201cx", {}},
      {"curly close first", "\u201d x \u201c", {}},
      {"curly inner open", "\u201ca \u201cb\u201d", {"a \u201cb"}},
      {"straight before curly whatever the order", "\u201cb\u201d then \"a\"", {"a", "b"}},
      {"none", "insert a table", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(quoted_phrases(c.input), c.expected) << c.label;
}

// A verdict in one line: the chosen operation and its arguments, or the refusal's debug rendering.
std::string describe(const RulesVerdict& verdict) {
  // A chosen verdict shows its entry's operation id followed by its arguments as JSON, matching
  // the "doc#insert_table {}" form below.
  if (const auto* chosen = std::get_if<Chosen>(&verdict)) {
    return "Chosen " + chosen->entry->operation_id() + " " + chosen->arguments.dump();
  }
  // The refusal alternatives are wrapped in Refusal so that both tables share debug's rendering.
  if (std::holds_alternative<Nothing>(verdict)) return debug(Refusal{Nothing{}});
  if (const auto* ambiguous = std::get_if<Ambiguous>(&verdict)) return debug(Refusal{*ambiguous});
  // By now the verdict can only be NeedsText; std::get would throw if the variant gained another
  // alternative.
  return debug(Refusal{std::get<NeedsText>(verdict)});
}

// One row: the entries a catalogue is built from, in order, a clause, and the expected one-line
// verdict.
struct VerdictCase {
  const char* label;
  std::vector<CatalogueEntry> entries;
  std::string clause;
  std::string expected;
};

// A keyword scores 1 for an entry when it occurs inside the entry's lower-cased action label,
// resource label or resource kind. It scores at most 1 per entry and counts again each time it
// recurs. For "Please insert a table", insert_table scores 2 (insert, table) and insert_image
// scores 1. A top tie is broken by quoted phrases: with exactly one phrase, the candidate needing
// words wins; with none, the candidate needing none wins. Otherwise the verdict is Ambiguous.
TEST(KeywordVerdictTest, ScoresBestSetAndTieBreak) {
  // The expected ids show these helper entries on resource "doc" ("doc#insert_table") unless
  // with_resource gives another, as in "h1#clear".
  const auto insert_table = entry("insert_table", "Insert table");
  const auto insert_image = entry("insert_image", "Insert image");
  const auto insert_text = entry("insert_text", "Insert text", {param("text")});
  const auto rename = entry("rename", "Rename document", {param("title")});
  const auto bold = entry("bold", "Bold text");
  const std::vector<VerdictCase> cases = {
      {"empty catalogue", {}, "insert a table", "Nothing"},
      {"no keywords", {insert_table}, "a an to", "Nothing"},
      {"nothing scores", {insert_table}, "paint it blue", "Nothing"},
      {"two keywords beat one", {insert_image, insert_table}, "Please insert a table", "Chosen doc#insert_table {}"},
      {"labels compared lower-cased", {insert_table}, "INSERT", "Chosen doc#insert_table {}"},
      {"keyword inside a longer word", {insert_table}, "tab", "Chosen doc#insert_table {}"},
      {"longer keyword than the label's word", {insert_table}, "tables", "Nothing"},
      // "table" is in the action label and the kind of the first: it adds 1 there, not 2.
      {"one keyword adds at most 1",
       {with_resource(entry("t", "Table"), "t1", "Doc", "word_processor.table"), entry("style", "Table style")},
       "table style", "Chosen doc#style {}"},
      {"repeated keywords count each time", {bold, insert_table}, "table table bold", "Chosen doc#insert_table {}"},
      {"resource label scores",
       {insert_image, with_resource(entry("clear", "Clear"), "h1", "Heading", "word_processor.block")},
       "clear heading", "Chosen h1#clear {}"},
      {"resource kind scores",
       {insert_image, with_resource(entry("clear", "Clear"), "c1", "Intro", "word_processor.section")},
       "clear section", "Chosen c1#clear {}"},
      {"unicode labels lower-cased", {entry("edit", "\u00c9DITER le titre")}, "\u00e9diter", "Chosen doc#edit {}"},
      {"tie, one quoted phrase: the one needing words",
       {insert_table, insert_text}, "insert \"hello\"", "Chosen doc#insert_text {\"text\":\"hello\"}"},
      {"tie, no quotes: the one needing none", {insert_text, insert_table}, "insert", "Chosen doc#insert_table {}"},
      {"tie, both need words, no quotes",
       {insert_text, rename}, "insert rename", "Ambiguous([\"Insert text\", \"Rename document\"])"},
      {"tie, none needs words, one phrase", {insert_table, insert_image}, "insert \"x\"",
       "Ambiguous([\"Insert table\", \"Insert image\"])"},
      {"six tie: first four listed",
       {entry("t1", "Toggle bold"), entry("t2", "Toggle italic"), entry("t3", "Toggle outline"),
        entry("t4", "Toggle ruler"), entry("t5", "Toggle grid"), entry("t6", "Toggle spelling")},
       "toggle something",
       "Ambiguous([\"Toggle bold\", \"Toggle italic\", \"Toggle outline\", \"Toggle ruler\"])"},
      {"labels listed as written", {entry("a", "Insert TABLE"), entry("b", "insert Image")}, "insert",
       "Ambiguous([\"Insert TABLE\", \"insert Image\"])"},
      {"single winner with one phrase", {insert_text, bold}, "insert \"Q3 Report\"",
       "Chosen doc#insert_text {\"text\":\"Q3 Report\"}"},
      {"curly phrase", {insert_text}, "insert \u201cHi\u201d", "Chosen doc#insert_text {\"text\":\"Hi\"}"},
      {"single winner, two phrases", {insert_text}, "insert \"a\" and \"b\"", "NeedsText(\"Insert text\")"},
      {"single winner, no phrase", {insert_text}, "insert", "NeedsText(\"Insert text\")"},
      {"single winner, unmatched quote", {insert_text}, "insert \"a", "NeedsText(\"Insert text\")"},
      {"secret parameter", {entry("login", "Sign in", {param("password", ParamKind::Secret)})}, "sign \"pw\"",
       "Chosen doc#login {\"password\":\"pw\"}"},
      {"integer parameter", {entry("indent", "Indent", {param("level", ParamKind::Integer)})}, "indent \"2\"",
       "NeedsText(\"Indent\")"},
      {"two parameters", {entry("link", "Insert link", {param("url"), param("text")})}, "link \"x\"",
       "NeedsText(\"Insert link\")"},
      {"produced content needs no words", {taking_produced_content(entry("open", "Open photos", {param("value")}))},
       "open photos", "Chosen doc#open {}"},
      {"no parameters, a phrase anyway", {insert_table}, "table \"big\"", "Chosen doc#insert_table {}"},
      {"broker entry", {from_broker(insert_table, 7)}, "table", "Chosen broker:7:doc#insert_table {}"},
  };
  // Each row gets a fresh catalogue, so the order in which entries are listed decides the order of
  // labels in an Ambiguous verdict.
  for (const auto& c : cases) {
    const auto catalogue = catalogue_of(c.entries);
    // A lone winner needing words gets them only from exactly one phrase bound to its one text or
    // secret parameter. Two phrases, no phrase, an integer parameter or two parameters all give
    // NeedsText. A parameter taking produced content needs no words.
    EXPECT_EQ(describe(decide_clause(c.clause, catalogue)), c.expected) << c.label;
  }
}

// One row: the clause as typed, a refusal, its debug rendering and the sentence the user is shown.
struct RefusalCase {
  const char* label;
  std::string clause;
  Refusal refusal;
  std::string debug;
  std::string sentence;
};

// A sentence starts with the clause trimmed of Unicode blanks. For Ambiguous it adds an em dash
// and the labels lower-cased, joined by " or ". A resource label in parentheses is added only to
// labels that coincide once lower-cased. In the "align" row, the two "Align left" get (Document)
// and (Intro), and "Align centre" gets none. Without resource labels, even alike labels stay bare.
// Nothing gives the clause alone.
TEST(KeywordRefusalTest, DebugRenderingAndSentence) {
  const std::vector<RefusalCase> cases = {
      {"nothing", "  paint it blue ", Nothing{}, "Nothing", "paint it blue"},
      {"ambiguous", "toggle something", Ambiguous{{"Toggle Bold", "Toggle ITALIC"}, {}},
       "Ambiguous([\"Toggle Bold\", \"Toggle ITALIC\"])",
       "toggle something \u2014 that could mean toggle bold or toggle italic. Which one?"},
      {"ambiguous, four", "x", Ambiguous{{"A", "B", "C", "D"}, {}}, "Ambiguous([\"A\", \"B\", \"C\", \"D\"])",
       "x \u2014 that could mean a or b or c or d. Which one?"},
      {"ambiguous, escapes", "x", Ambiguous{{"say \"hi\"", "back\\slash"}, {}},
       "Ambiguous([\"say \\\"hi\\\"\", \"back\\\\slash\"])",
       "x \u2014 that could mean say \"hi\" or back\\slash. Which one?"},
      {"ambiguous, none", "x", Ambiguous{}, "Ambiguous([])", "x \u2014 that could mean . Which one?"},
      // Candidates that read alike are told apart by their resources; the debug rendering, which is
      // the decision as developers see it, lists the action labels only.
      {"alike: each named with its resource", "align centre",
       Ambiguous{{"Align centre", "Align centre"}, {"Title", "Document"}},
       "Ambiguous([\"Align centre\", \"Align centre\"])",
       "align centre \u2014 that could mean align centre (Title) or align centre (Document). Which one?"},
      {"alike once lower-cased", "show",
       Ambiguous{{"Show revision", "show Revision"}, {"Agent task", "Revision 2"}},
       "Ambiguous([\"Show revision\", \"show Revision\"])",
       "show \u2014 that could mean show revision (Agent task) or show revision (Revision 2). Which one?"},
      {"only the alike ones named with their resource", "align",
       Ambiguous{{"Align left", "Align centre", "Align left"}, {"Document", "Document", "Intro"}},
       "Ambiguous([\"Align left\", \"Align centre\", \"Align left\"])",
       "align \u2014 that could mean align left (Document) or align centre or align left (Intro). Which one?"},
      {"different labels: resources left out", "toggle something",
       Ambiguous{{"Toggle Bold", "Toggle ITALIC"}, {"Document", "Document"}},
       "Ambiguous([\"Toggle Bold\", \"Toggle ITALIC\"])",
       "toggle something \u2014 that could mean toggle bold or toggle italic. Which one?"},
      {"resource labels kept as written", "x", Ambiguous{{"Go", "Go"}, {"Cell 1, 2", "\u00c9t\u00e9 \"24\""}},
       "Ambiguous([\"Go\", \"Go\"])", "x \u2014 that could mean go (Cell 1, 2) or go (\u00c9t\u00e9 \"24\"). Which one?"},
      {"alike without their resources", "x", Ambiguous{{"Go", "Go"}, {}}, "Ambiguous([\"Go\", \"Go\"])",
       "x \u2014 that could mean go or go. Which one?"},
      {"needs text", " rename \u3000", NeedsText{"Rename Document"}, "NeedsText(\"Rename Document\")",
       "rename \u2014 rename document needs the words to use, in quotes"},
      {"needs text, unicode label", "x", NeedsText{"\u00c9crire \"ici\""}, "NeedsText(\"\u00c9crire \\\"ici\\\"\")",
       "x \u2014 \u00e9crire \"ici\" needs the words to use, in quotes"},
  };
  // Debug shows labels escaped and as written, with no resources, while the sentence lower-cases
  // and leaves quotes and backslashes unescaped.
  for (const auto& c : cases) {
    EXPECT_EQ(debug(c.refusal), c.debug) << c.label;
    EXPECT_EQ(refusal_sentence(c.clause, c.refusal), c.sentence) << c.label;
  }
}

// A step in one line: the operation id with its arguments and bound values, or the text.
std::string describe(const ResolvedStep& step) {
  // A text step is whatever the user is told for its clause: the clause itself, a refusal
  // sentence, or an Unusable rendering.
  if (const auto* text = std::get_if<TextStep>(&step)) return "Text " + text->text;
  const auto& op = std::get<OperationStep>(step);
  // The bound values are what the binding accepted from the arguments; in the rows below, each
  // matches the argument it came from.
  return "Operation " + op.operation_id + " " + op.arguments.dump() + " bound " + op.bound.values().dump();
}

// One row: an instruction and the expected step per clause, each in describe's form.
struct PlanCase {
  const char* label;
  std::string instruction;
  Strings steps;
};

// The catalogue adds a parameter limited to two choices and an entry that needs confirmation, so
// the binding can refuse a clause the keywords chose.
TEST(KeywordPlanTest, OneStepPerClause) {
  const auto catalogue = catalogue_of({
      entry("insert_table", "Insert table"),
      entry("outline", "Toggle outline"),
      entry("ruler", "Toggle ruler"),
      entry("insert_text", "Insert text", {param("text")}),
      entry("style", "Apply style", {param("style").with_choices({"Title", "Quote"})}),
      with_confirmation(entry("wipe", "Wipe everything"), Confirmation::confirm()),
  });
  // Each clause gives exactly one step, in order. A refused clause becomes text, with Nothing
  // leaving the clause as written. A chosen entry whose binding fails becomes an Unusable text.
  // For example, "Bogus" is not among Title and Quote, and "wipe everything" cannot supply
  // `confirm: true`. "  and  " splits into no clauses and so gives no steps.
  const std::vector<PlanCase> cases = {
      {"one clause", "insert a table", {"Operation doc#insert_table {} bound {}"}},
      {"two clauses", "insert a table and then toggle the outline",
       {"Operation doc#insert_table {} bound {}", "Operation doc#outline {} bound {}"}},
      {"a refused clause among chosen ones", "insert a table, then paint it blue and toggle the ruler",
       {"Operation doc#insert_table {} bound {}", "Text paint it blue", "Operation doc#ruler {} bound {}"}},
      {"ambiguous", "toggle something",
       {"Text toggle something \u2014 that could mean toggle outline or toggle ruler. Which one?"}},
      {"needs text", "apply a style", {"Text apply a style \u2014 apply style needs the words to use, in quotes"}},
      {"words from the clause's phrase", "apply style \"Quote\"",
       {"Operation doc#style {\"style\":\"Quote\"} bound {\"style\":\"Quote\"}"}},
      {"a separator inside the phrase", "insert text \"this and then that\"",
       {"Operation doc#insert_text {\"text\":\"this and then that\"} bound {\"text\":\"this and then that\"}"}},
      {"each clause its own phrase", "insert text \"a\" and then insert text \"b\"",
       {"Operation doc#insert_text {\"text\":\"a\"} bound {\"text\":\"a\"}",
        "Operation doc#insert_text {\"text\":\"b\"} bound {\"text\":\"b\"}"}},
      {"phrase refused by the binding", "apply style \"Bogus\"",
       {"Text Unusable(\"the argument `style` must be one of Title, Quote, not \\\"Bogus\\\"\")"}},
      {"confirmation the clause cannot give", "wipe everything",
       {"Text Unusable(\"Wipe everything requires `confirm: true`\")"}},
      {"no clauses", "  and  ", {}},
  };
  // The described steps are compared as a whole list, so a missing or extra step fails the row.
  for (const auto& c : cases) {
    Strings described;
    for (const auto& step : plan_instruction(c.instruction, catalogue)) described.push_back(describe(step));
    EXPECT_EQ(described, c.steps) << c.label;
  }
}

TEST(KeywordPlanTest, EmptyCatalogueTurnsEveryClauseIntoItsOwnText) {
  // Against an empty catalogue every clause is Nothing, so ", and" still cuts the instruction in
  // two and each piece returns as written.
  const auto steps = plan_instruction("insert a table, and toggle the outline", ActionCatalogue());
  ASSERT_EQ(steps.size(), 2u);
  EXPECT_EQ(std::get<TextStep>(steps[0]).text, "insert a table");
  EXPECT_EQ(std::get<TextStep>(steps[1]).text, "toggle the outline");
}

}  // namespace
}  // namespace vesk_agent::planning::keywords

namespace vesk_agent::planning::keywords {
namespace {

// The word processor's own catalogue of a document made from Markdown, as the agent builds it.
class WordProcessorCatalogueTest : public ::testing::Test {
 protected:
  // The Markdown gives a heading "Notes", a paragraph and a two-item list, which are the resources
  // the word processor's actions are offered on.
  void SetUp() override {
    auto made = vorel::markdown::create_document("# Notes\n\nSome text.\n\n- one\n- two\n",
                                                 automerge::ActorId::from_string("writer"));
    ASSERT_TRUE(made.has_value()) << made.error().display_chain();
    document_ = std::move(*made);
    // claim gives the adapter for this document, or nullptr; the assertion stops the fixture
    // before the catalogue is built on a null adapter.
    adapter_ = adapters::claim(*document_);
    ASSERT_NE(adapter_, nullptr);
    const OpenDocument open[] = {{adapter_, &*document_}};
    // The catalogue is built from this one open document alone; the empty provider list means no
    // broker entries take part.
    catalogue_ = ActionCatalogue::build(open, agent_permissions("scribe", adapter_->package_id), {});
  }

  // Returns the action labels, as written and in catalogue order, whose lower-cased form contains
  // `word`; this is the order an Ambiguous verdict lists them in.
  std::vector<std::string> labels_containing(std::string_view word) const {
    std::vector<std::string> labels;
    for (const auto& entry : catalogue_.entries()) {
      if (vesk::lowercase(entry.action_label).find(word) != std::string::npos) labels.push_back(entry.action_label);
    }
    return labels;
  }

  // Kept in the fixture so the document that the open-document entry pointed at lives as long as
  // each test.
  std::optional<automerge::Document> document_;
  const adapters::AppAdapter* adapter_ = nullptr;
  ActionCatalogue catalogue_;
};

TEST_F(WordProcessorCatalogueTest, InsertATableChoosesTheWordProcessorsInsertTable) {
  const auto steps = plan_instruction("insert a table", catalogue_);
  ASSERT_EQ(steps.size(), 1u);
  const auto* op = std::get_if<OperationStep>(&steps[0]);
  // On failure the step is text, so its refusal sentence is printed to show why nothing was
  // chosen.
  ASSERT_NE(op, nullptr) << std::get<TextStep>(steps[0]).text;
  EXPECT_EQ(op->entry.application, "word-processor");
  EXPECT_EQ(op->entry.action_id, "insert-table");
  EXPECT_EQ(op->entry.action_label, "Insert table");
  // Insert table takes no parameters, so the chosen arguments are an empty object.
  EXPECT_EQ(op->arguments, Json::object());
}

TEST_F(WordProcessorCatalogueTest, ToggleSomethingListsTheFirstFourToggles) {
  auto toggles = labels_containing("toggle");
  // The expectation is built from the catalogue itself: at least five toggles must exist, and only
  // the first four are named.
  ASSERT_GT(toggles.size(), 4u) << "the word processor offers more toggles than a sentence lists";
  toggles.resize(4);
  // Resources are left empty because debug renders only labels.
  EXPECT_EQ(describe(decide_clause("toggle something", catalogue_)), debug(Refusal{Ambiguous{toggles, {}}}));
}

// The document and its heading both offer "Align centre": the question names each by its resource,
// while the decision itself stays the two labels.
TEST_F(WordProcessorCatalogueTest, AlignCentreAsksBetweenTheDocumentAndTheHeadingByName) {
  // The document and its heading both offer "Align centre" and tie, so the decision is Ambiguous,
  // with the two identical labels.
  EXPECT_EQ(describe(decide_clause("align centre", catalogue_)), "Ambiguous([\"Align centre\", \"Align centre\"])");
  const auto steps = plan_instruction("align centre", catalogue_);
  ASSERT_EQ(steps.size(), 1u);
  const auto* question = std::get_if<TextStep>(&steps[0]);
  ASSERT_NE(question, nullptr);
  // Because the labels coincide, the sentence adds each resource label, and the heading's label is
  // its text, "Notes".
  EXPECT_EQ(question->text,
            "align centre \u2014 that could mean align centre (Document) or align centre (Notes). Which one?");
}

TEST_F(WordProcessorCatalogueTest, PaintItBlueIsReturnedAsWritten) {
  const auto steps = plan_instruction("paint it blue", catalogue_);
  ASSERT_EQ(steps.size(), 1u);
  // No entry scores for the clause, so it comes back unchanged as a text step.
  EXPECT_EQ(std::get<TextStep>(steps[0]).text, "paint it blue");
}

TEST_F(WordProcessorCatalogueTest, TwoClausesTwoOperations) {
  const auto steps = plan_instruction("insert a table and then toggle the outline", catalogue_);
  ASSERT_EQ(steps.size(), 2u);
  const auto* table = std::get_if<OperationStep>(&steps[0]);
  const auto* outline = std::get_if<OperationStep>(&steps[1]);
  ASSERT_NE(table, nullptr);
  // On failure the second clause's text is printed, showing why "toggle the outline" found no
  // single entry.
  ASSERT_NE(outline, nullptr) << std::get<TextStep>(steps[1]).text;
  EXPECT_EQ(table->entry.action_label, "Insert table");
  EXPECT_EQ(outline->entry.action_label, "Toggle outline");
}

}  // namespace
}  // namespace vesk_agent::planning::keywords
