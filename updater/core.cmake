# Sources and tests of the updater's core library.
