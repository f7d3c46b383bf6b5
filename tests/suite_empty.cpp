// A program of the ready main alone: no RUNNER_CASE, so no section of cases at all.
