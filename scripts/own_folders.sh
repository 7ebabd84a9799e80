# Sourced by the scripts that start the programs against a simulated meter (the demo, the
# screenshots, the benchmarks). `use_own_folders DIR` makes DIR the programs' prefix (drive C
# and the COM ports under it) and gives them a settings folder and a data folder in DIR too:
# a simulated meter's readings must never land in the user's readings store, where statements
# and the night's catch-up would take them for a real meter's, and a demo's line must not
# replace the one flowarc remembers for the user's own meter.
use_own_folders() {
  export VQ530_PREFIX="$1"
  export XDG_CONFIG_HOME="$1/config"
  export XDG_DATA_HOME="$1/data"
  mkdir -p "$XDG_CONFIG_HOME" "$XDG_DATA_HOME"
}
