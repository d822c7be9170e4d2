// Helpers of the table-operation handlers.
#pragma once

// The decimal separator of the regional settings, with which the write step reads
// and writes prices and quantities ("." where the locale's is not a single ASCII
// character).
char RegionalDecimalSeparator();
