# Sources and tests of the updater's download library.
