# Sources and tests of the updater's ui library.
