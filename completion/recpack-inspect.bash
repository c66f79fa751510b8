# bash completion for recpack-inspect: its options, each offered once; module names after
# -type, the formats after -format, and file names after -record and -extract.

_recpack_inspect()
{
    local cur=${COMP_WORDS[COMP_CWORD]}
    local i
    COMPREPLY=()

    # Arguments alternate name, value: even positions are values.
    if (( COMP_CWORD % 2 == 0 )); then
        case ${COMP_WORDS[COMP_CWORD - 1]} in
            -type)
                mapfile -t COMPREPLY < <(compgen -W "midi wave tips" -- "$cur")
                ;;
            -format)
                mapfile -t COMPREPLY < <(compgen -W "text json" -- "$cur")
                ;;
            -record | -extract)
                compopt -o filenames 2>/dev/null
                mapfile -t COMPREPLY < <(compgen -f -- "$cur")
                ;;
        esac
        return 0
    fi

    local given=" " option candidates=""
    for (( i = 1; i < COMP_CWORD; i += 2 )); do
        given+="${COMP_WORDS[i]} "
    done
    for option in -record -type -extract -format -entries -version -help; do
        [[ $given == *" $option "* ]] || candidates+="$option "
    done
    mapfile -t COMPREPLY < <(compgen -W "$candidates" -- "$cur")
    return 0
}

complete -F _recpack_inspect recpack-inspect
