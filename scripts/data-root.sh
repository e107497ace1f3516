# Sourced by the installed launchers (bin/ornilo, bin/ornilo-c) and by tools/fly: the one
# place that chooses the data root a program flies, decides whether the program can fly it
# and says why not, so that every command picks and refuses a folder by the same rule.
#
# A data root holds the CPP/ and C/ trees. Both programs read their layers from the C tree
# (WIN/layers.h, kLayerTree and kLayers); each reads the pictures of its own tree and ends
# with status 1, its window already open, when one is missing. The grid files are not
# required: a program without one draws no grid and says so itself.
#
# These lists repeat WIN/layers.h, which shell cannot include; tests/fly_test.cpp compares
# them with the table and, when they differ, prints the lines to put here.
data_root_layer_tree=C
data_root_layer_files=(forest.fs desert.fs seaoce.fs)
data_root_pictures=(forest.png desert.png sea.png cloud.png)

# data_root_choose SHIPPED SHIPPED_HINT [DIR]: the data root a command flies, by the rule
# every command follows: DIR when given (fly's --data DIR), else the folder ORNILO_DATA
# names when it is set, else SHIPPED (the installed trees, or the repository's). Sets
# data_root, data_root_name (the folder as messages name it) and data_root_hint (how to
# mend it), for data_root_problem.
data_root_choose() {
  data_root_hint="ornilo-datagen --out DIR writes both trees"
  if [ $# -ge 3 ]; then
    data_root=$3
    data_root_name="--data $3"
  elif [ -n "${ORNILO_DATA+set}" ]; then
    data_root=$ORNILO_DATA
    data_root_name="ORNILO_DATA=$ORNILO_DATA"
  else
    data_root=$1
    data_root_name=$1
    data_root_hint=$2
  fi
}

# data_root_shown PATH: PATH as a message shows it, kept on one line: a path holding a
# control character (a line end, an escape sequence) is shown quoted as $'...'.
data_root_shown() {
  if [[ $1 == *[[:cntrl:]]* ]]; then
    printf '%q' "$1"
  else
    printf '%s' "$1"
  fi
}

# data_root_enter DIR: changes into DIR. A relative DIR is taken from the current folder
# alone: never from CDPATH, and a DIR starting with "-" is a folder, not an option.
data_root_enter() {
  case $1 in
    /*) cd -- "$1" || return ;;
    *) cd -- "./$1" || return ;;
  esac
}

# The files of `names` that DIR/PREFIX lacks (or cannot read), as PREFIX/NAME, blank-separated.
data_root_missing() {
  local dir=$1 prefix=$2 name missing=()
  shift 2
  for name in "$@"; do
    [[ -f $dir/$prefix/$name && -r $dir/$prefix/$name ]] || missing+=("$prefix/$name")
  done
  printf '%s' "${missing[*]}"
}

# data_root_problem NAME DIR FLAVOUR HINT: checks that the FLAVOUR program (CPP or C) can fly
# the data root DIR. Prints nothing when it can; otherwise one line saying what is wrong,
# with NAME standing for the folder (ORNILO_DATA=DIR, say) and HINT saying how to mend it.
data_root_problem() {
  local name=$1 dir=$2 flavour=$3 hint=$4 missing
  name=$(data_root_shown "$name")
  if [ ! -d "$dir" ]; then
    echo "$name: no such folder"
  elif ! (data_root_enter "$dir") 2>/dev/null; then
    echo "$name: cannot enter that folder"
  elif [ ! -d "$dir/CPP" ] && [ ! -d "$dir/C" ]; then
    echo "$name holds neither a CPP/ nor a C/ data tree ($hint)"
  else
    missing=$(data_root_missing "$dir" "$data_root_layer_tree/DATA" "${data_root_layer_files[@]}")
    if [ -n "$missing" ]; then
      echo "$name lacks the layer files $missing, which both programs read ($hint)"
    else
      missing=$(data_root_missing "$dir" "$flavour/PIXEL" "${data_root_pictures[@]}")
      [ -z "$missing" ] ||
        echo "$name lacks the pictures $missing of the $flavour program ($hint)"
    fi
  fi
  return 0
}
