/*
 * Checks the action contract types. It covers the debug() rendering of every enumeration and
 * variant, the number required_level gives each Permission, the to_json and contract_from_json
 * round trip with refusal of unknown variants, and how ActionSpec marks fold into
 * effective_contract. The rendering of Contract{} also pins its defaults: Write permission, Low
 * risk, no confirmation, AtMostOnce retry, not reversible, Immediate execution, no result and no
 * facets.
 */
#include <gtest/gtest.h>

#include "vesk_actions/contract.h"
#include "vesk_actions/resource.h"

namespace vesk_actions {
namespace {

using namespace contract;

// rendered is computed while the Values list is built, before any test body runs. The test then
// only compares the two strings.
struct Rendering {
  std::string rendered;
  std::string expected;
};

class DebugRendering : public ::testing::TestWithParam<Rendering> {};

// Unit variants render as their bare name, variants with data as "Name { field: value }", and
// strings are quoted with inner quotes escaped.
TEST_P(DebugRendering, MatchesTheStandardForm) { EXPECT_EQ(GetParam().rendered, GetParam().expected); }

INSTANTIATE_TEST_SUITE_P(
    Enumerations, DebugRendering,
    ::testing::Values(
        Rendering{debug(Permission::None), "None"}, Rendering{debug(Permission::Read), "Read"},
        Rendering{debug(Permission::Comment), "Comment"}, Rendering{debug(Permission::Write), "Write"},
        Rendering{debug(Permission::Invite), "Invite"}, Rendering{debug(Permission::Admin), "Admin"},
        Rendering{debug(Risk::None), "None"}, Rendering{debug(Risk::Low), "Low"},
        Rendering{debug(Risk::Destructive), "Destructive"}, Rendering{debug(Risk::Privileged), "Privileged"},
        Rendering{debug(Risk::Sensitive), "Sensitive"},
        Rendering{debug(Retry::Idempotent), "Idempotent"},
        Rendering{debug(Retry::RetryWithInvocationId), "RetryWithInvocationId"},
        Rendering{debug(Retry::AtMostOnce), "AtMostOnce"},
        Rendering{debug(Confirmation::none()), "None"}, Rendering{debug(Confirmation::confirm()), "Confirm"},
        Rendering{debug(Confirmation::phrase("delete \"all\"")), R"(Phrase { phrase: "delete \"all\"" })"},
        Rendering{debug(Execution::immediate()), "Immediate"},
        Rendering{debug(Execution::background(true)), "Background { cancellable: true }"},
        Rendering{debug(Execution::streaming(false, Json{{"type", "string"}})),
                  R"(Streaming { cancellable: false, item_schema: {"type":"string"} })"},
        Rendering{debug(ResultKind::none()), "None"}, Rendering{debug(ResultKind::job()), "Job"},
        Rendering{debug(ResultKind::json(Json{{"type", "object"}})), R"(Json { schema: {"type":"object"} })"},
        Rendering{debug(ResultKind::resource("vesk.content")), R"(Resource { resource_kind: "vesk.content" })"},
        Rendering{debug(Contract{}),
                  "Contract { permission: Write, risk: Low, confirmation: None, retry: AtMostOnce, reversible: false, "
                  "execution: Immediate, result: None, facets: [] }"},
        Rendering{debug(Contract{}
                            .with_permission(Permission::Read)
                            .with_risk(Risk::None)
                            .with_retry(Retry::Idempotent)
                            .with_reversible(true)
                            .with_facets({"device-local", "presentation"})),
                  "Contract { permission: Read, risk: None, confirmation: None, retry: Idempotent, reversible: true, "
                  "execution: Immediate, result: None, facets: [\"device-local\", \"presentation\"] }"}));

// Read and None both map to level 0, so reading needs no more than no permission. The levels then
// rise one per step from Comment (1) to Admin (4).
TEST(Contract, RequiredLevels) {
  EXPECT_EQ(required_level(Permission::None), 0);
  EXPECT_EQ(required_level(Permission::Read), 0);
  EXPECT_EQ(required_level(Permission::Comment), 1);
  EXPECT_EQ(required_level(Permission::Write), 2);
  EXPECT_EQ(required_level(Permission::Invite), 3);
  EXPECT_EQ(required_level(Permission::Admin), 4);
}

TEST(Contract, JsonFormRoundTripsEveryVariant) {
  // Between them the four contracts cover every Confirmation, Execution and ResultKind
  // alternative, plus non-default permission, risk, retry, reversible and facets.
  std::vector<Contract> contracts = {
      Contract{},
      Contract{}
          .with_permission(Permission::Admin)
          .with_risk(Risk::Sensitive)
          .with_confirmation(Confirmation::phrase("yes, erase"))
          .with_retry(Retry::RetryWithInvocationId)
          .with_reversible(true)
          .with_execution(Execution::streaming(true, Json{{"type", "string"}}))
          .with_result(ResultKind::json(Json{{"type", "array"}}))
          .with_facets({"device-local", "clipboard"}),
      Contract{}.with_confirmation(Confirmation::confirm()).with_execution(Execution::background(false)).with_result(
          ResultKind::resource("vesk.content")),
      Contract{}.with_result(ResultKind::job()),
  };
  for (const auto& c : contracts) {
    auto back = contract_from_json(to_json(c));
    ASSERT_TRUE(back.has_value()) << debug(c);
    EXPECT_EQ(*back, c) << debug(c);
  }
}

TEST(Contract, JsonFormRefusesUnknownVariants) {
  for (const char* json : {R"({"permission":"Owner"})", R"({"confirmation":{"Phrase":{}}})",
                           R"({"execution":{"Background":{"cancellable":"yes"}}})", R"({"result":"Stream"})",
                           R"({"facets":[1]})", R"([])"}) {
    // Every input is valid JSON, so Json::parse succeeds and the refusal comes from
    // contract_from_json. The inputs are an unknown permission name, a Phrase with no phrase, a
    // non-boolean cancellable, an unknown result name, a facet that is not a string, and an array
    // instead of an object.
    EXPECT_FALSE(contract_from_json(Json::parse(json)).has_value()) << json;
  }
}

TEST(ActionSpecMarks, PublishedContractFollowsTheMarksInAnyOrder) {
  // The same three marks are applied in opposite orders on a and b, and the two published
  // contracts must be equal.
  auto a = ActionSpec("delete", "Delete").destructive().returns("vesk.content").execution(Execution::background(true));
  auto b = ActionSpec("delete", "Delete").execution(Execution::background(true)).returns("vesk.content").destructive();
  auto ca = a.effective_contract();
  EXPECT_EQ(ca.risk, Risk::Destructive);
  EXPECT_EQ(ca.execution, Execution::background(true));
  // returns("vesk.content") publishes a Resource result with that kind.
  EXPECT_EQ(ca.result, ResultKind::resource("vesk.content"));
  EXPECT_EQ(ca, b.effective_contract());

  // The destructive mark never lowers a stated risk, and an explicit result is kept.
  auto c = ActionSpec("wipe", "Wipe")
               .with_contract(Contract{}.with_risk(Risk::Privileged).with_result(ResultKind::job()))
               .destructive()
               .returns("vesk.content");
  // Privileged is kept although destructive() was applied after it, so the mark only raises the
  // risk. The job result set through with_contract also survives the later returns().
  EXPECT_EQ(c.effective_contract().risk, Risk::Privileged);
  EXPECT_EQ(c.effective_contract().result, ResultKind::job());
}

}  // namespace
}  // namespace vesk_actions
