# The bill of materials, in CycloneDX JSON, of a release: the system, the source
# archive, each package, its program and the parts linked in, as the notices
# found them. release/build.sh runs it on a record a package, each with the
# fields package and package_sum and, for a package holding a program,
# program, program_sum and parts (notices.sh's).
# Each part names the source package of its code, by which scanners look
# advisories up: Grype in the URL's upstream=, Trivy in its properties.
def file($name; $sum): { type: "file", "bom-ref": $name, name: $name, hashes: [{ alg: "SHA-256", content: $sum }] };
def upstream: if .source_version != .version then "\(.source)@\(.source_version)"
              elif .source != .package then .source else empty end;
def purl: "pkg:deb/debian/\(.package)@\(.version | @uri)?arch=\(.architecture)&distro=debian-\($debian)"
          + ([upstream | @uri "&upstream=\(.)"] | add // "");
# The source package as Trivy reads it from a bill it did not write.
def source_properties: (.source_version | capture("^((?<epoch>[0-9]+):)?(?<version>.+?)(-(?<release>[^-]+))?$")) as $v
    | [{ SrcName: .source, SrcVersion: $v.version, SrcRelease: $v.release, SrcEpoch: $v.epoch }
       | to_entries[] | select(.value != null) | { name: "aquasecurity:trivy:\(.key)", value }];
def program: "\(.package)/\(.program)";
[inputs] as $packages
| { bomFormat: "CycloneDX", specVersion: "1.6", version: 1,
    metadata: { timestamp: $time, supplier: (($maintainer | capture("^(?<name>.+) <(?<email>[^>]+)>$")
                                              | { name, contact: [.] }) // { name: $maintainer }),
                component: { type: "application", "bom-ref": $name, name: $name,
                             version: $version, licenses: [{ license: { id: "MIT" } }] } },
    components: ([{ type: "operating-system", "bom-ref": "debian-\($debian)", name: "debian", version: $debian },
                  file($archive; $archive_sum)]
        + [$packages[] | file(.package; .package_sum) + { components: [select(.program) | file(program; .program_sum)] }]
        + ([$packages[].parts // [] | .[]
            | { type: "library", "bom-ref": purl, name: .package, version, purl: purl,
                licenses: [{ expression: .licence }], properties: source_properties }
              + if .package | test("^libc6-dev-.+-cross$")
                then { cpe: "cpe:2.3:a:gnu:glibc:\(source_properties[] | select(.name | endswith("SrcVersion")).value):*:*:*:*:*:*:*" }
                else {} end]
           | unique_by(."bom-ref"))),
    dependencies: [$packages[] | select(.program) | { ref: program, dependsOn: [.parts[] | purl] }] }
