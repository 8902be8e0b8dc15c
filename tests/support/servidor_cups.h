#pragma once
// A private, real CUPS scheduler for the printing tests (filled in with the printing work).
