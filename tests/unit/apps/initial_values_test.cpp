// The main program's variables start with their given values.
#include "tests/unit/apps/initial_values.h"

#include "lldp/trace.h"

TEST(InitialValues, EveryVariableStartsWithItsGivenValue)
{
    std::vector<initial_values::Case> c = initial_values::shared_cases();
    c.push_back({"lldptrace", lldp_tracing(), 0});
    initial_values::check(c);
}
