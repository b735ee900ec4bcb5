// The Instant Look-up pane: what the event dispatch needs of it.
#pragma once

// Describes what the pointer is over.  Until the pane lands: nothing.
void InstantLookupRefresh();
