// The older program's variables start with their given values.
#include "tests/unit/apps/initial_values.h"

TEST(InitialValues, EveryVariableStartsWithItsGivenValue)
{
    initial_values::check(initial_values::shared_cases());
}
