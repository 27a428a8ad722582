# Completion of tarn's command line (the option lists above come from the option table):
# the options of the adapter family chosen so far on the line, in the case the word is being
# typed in, and file names after "=" or ":".

_tarn_files() { # file names starting with $2, each with the prefix $1
    local name
    COMPREPLY=()
    while IFS= read -r name; do
        COMPREPLY+=("$1$name")
    done < <(compgen -f -- "$2")
    compopt -o filenames 2>/dev/null
}

_tarn() {
    local cur=${COMP_WORDS[COMP_CWORD]} prev= family=0 i f
    ((COMP_CWORD > 0)) && prev=${COMP_WORDS[COMP_CWORD - 1]}

    # Bash splits "/FWL=name" at "=" and ":" by default: the parameter is a word of its own.
    if [[ $cur == "=" || $cur == ":" ]]; then
        _tarn_files "" ""
        return
    fi
    if [[ $prev == "=" || $prev == ":" ]]; then
        _tarn_files "" "$cur"
        return
    fi
    if [[ $cur == /*[=:]* ]]; then # "=" and ":" are not word breaks here
        local key=${cur%%[=:]*}
        _tarn_files "${cur:0:${#key}+1}" "${cur:${#key}+1}"
        return
    fi

    for ((i = 1; i < COMP_CWORD; i++)); do
        f=$(_tarn_family "${COMP_WORDS[i]}") && family=$f
    done
    local var=_tarn_options_$family
    local words=${!var}
    ((COMP_CWORD == 1)) && words="ALL $words" # the port word comes first
    [[ $cur == *[a-z]* ]] && words=${words,,}
    mapfile -t COMPREPLY < <(compgen -W "$words" -- "$cur") # no globbing of "/?"
    # an option that takes a parameter goes on with it, without a blank
    [[ ${#COMPREPLY[@]} -eq 1 && ${COMPREPLY[0]} == *= ]] && compopt -o nospace 2>/dev/null
    return 0
}

complete -F _tarn tarn
