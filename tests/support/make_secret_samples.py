#!/usr/bin/env python3
"""Writes secret_samples.tsv: one made-up secret per rule of gitleaks' default rule set.

Source: gitleaks (MIT licence), config/gitleaks.toml at commit
0049b046902f41e9015481a2748f4b3622e11f34: each rule's id, the vendor word its sample names
are made of, and the pattern of its secret (the rule's secret group, or the whole pattern for
rules with a prefix of their own), written here in Python's regular expression syntax. The
secrets are drawn at random from those patterns, as gitleaks' own generator draws its
true-positive samples (cmd/generate/config/rules/*.go); the test places each in gitleaks'
29 sample lines (cmd/generate/config/utils/generate.go, GenerateSampleSecrets) and in a
sentence of its own (the rules whose secret is recognisable alone). Run again to draw new secrets: python3 tests/support/make_secret_samples.py > tests/support/secret_samples.tsv
"""
import random
import re
import re._parser as sre
import re._constants as C
import string
import sys

HEX = "[a-f0-9]"
UUID = "[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}"

# id, vendor word, secret pattern
RULES = [
    ("1password-secret-key", "onepassword", r"A3-[A-Z0-9]{6}-[A-Z0-9]{11}-[A-Z0-9]{5}-[A-Z0-9]{5}-[A-Z0-9]{5}"),
    ("1password-service-account-token", "onepassword", r"ops_eyJ[a-zA-Z0-9+/]{250,260}={0,3}"),
    ("adafruit-api-key", "adafruit", r"[a-z0-9_-]{32}"),
    ("adobe-client-id", "adobe", r"[a-f0-9]{32}"),
    ("adobe-client-secret", "adobe", r"p8e-[a-zA-Z0-9]{32}"),
    ("age-secret-key", "age", r"AGE-SECRET-KEY-1[QPZRY9X8GF2TVDW0S3JN54KHCE6MUA7L]{58}"),
    ("airtable-api-key", "airtable", r"[a-z0-9]{17}"),
    ("airtable-personnal-access-token", "airtable", r"pat[a-zA-Z0-9]{14}\.[a-f0-9]{64}"),
    ("algolia-api-key", "algolia", r"[a-z0-9]{32}"),
    ("alibaba-access-key-id", "alibaba", r"LTAI[a-zA-Z0-9]{20}"),
    ("alibaba-secret-key", "alibaba", r"[a-z0-9]{30}"),
    ("anthropic-admin-api-key", "anthropic", r"sk-ant-admin01-[a-zA-Z0-9_\-]{93}AA"),
    ("anthropic-api-key", "anthropic", r"sk-ant-api03-[a-zA-Z0-9_\-]{93}AA"),
    ("artifactory-api-key", "artifactory", r"AKCp[A-Za-z0-9]{69}"),
    ("artifactory-reference-token", "artifactory", r"cmVmd[A-Za-z0-9]{59}"),
    ("asana-client-id", "asana", r"[0-9]{16}"),
    ("asana-client-secret", "asana", r"[a-z0-9]{32}"),
    ("atlassian-api-token", "atlassian", r"[a-z0-9]{20}[a-f0-9]{4}"),
    ("atlassian-api-token-v2", "confluence", r"ATATT3[A-Za-z0-9_\-=]{186}"),
    ("authress-service-client-access-key", "authress", r"(?:sc|ext|scauth|authress)_[a-z0-9]{5,30}\.[a-z0-9]{4,6}\.acc[_-][a-z0-9-]{10,32}\.[a-z0-9+/_=-]{30,120}"),
    ("aws-access-token", "aws", r"(?:A3T[A-Z0-9]|AKIA|ASIA|ABIA|ACCA)[A-Z2-7]{16}"),
    ("aws-amazon-bedrock-api-key-long-lived", "bedrock", r"ABSK[A-Za-z0-9+/]{109,140}={0,2}"),
    ("azure-ad-client-secret", "azure", r"[a-zA-Z0-9_~.]{3}\dQ~[a-zA-Z0-9_~.-]{31,34}"),
    ("beamer-api-token", "beamer", r"b_[a-z0-9=_\-]{44}"),
    ("bitbucket-client-id", "bitbucket", r"[a-z0-9]{32}"),
    ("bitbucket-client-secret", "bitbucket", r"[a-z0-9=_\-]{64}"),
    ("bittrex-access-key", "bittrex", r"[a-z0-9]{32}"),
    ("bittrex-secret-key", "bittrex", r"[a-z0-9]{32}"),
    ("cisco-meraki-api-key", "meraki", r"[0-9a-f]{40}"),
    ("clickhouse-cloud-api-secret-key", "clickhouse", r"4b1d[A-Za-z0-9]{38}"),
    ("clojars-api-token", "clojars", r"CLOJARS_[a-z0-9]{60}"),
    ("cloudflare-api-key", "cloudflare", r"[a-z0-9_-]{40}"),
    ("cloudflare-global-api-key", "cloudflare", r"[a-f0-9]{37}"),
    ("cloudflare-origin-ca-key", "cloudflare", r"v1\.0-[a-f0-9]{24}-[a-f0-9]{146}"),
    ("codecov-access-token", "codecov", r"[a-z0-9]{32}"),
    ("cohere-api-token", "cohere", r"[a-zA-Z0-9]{40}"),
    ("coinbase-access-token", "coinbase", r"[a-z0-9_-]{64}"),
    ("confluent-access-token", "confluent", r"[a-z0-9]{16}"),
    ("confluent-secret-key", "confluent", r"[a-z0-9]{64}"),
    ("contentful-delivery-api-token", "contentful", r"[a-z0-9=_\-]{43}"),
    ("databricks-api-token", "databricks", r"dapi[a-f0-9]{32}(?:-\d)?"),
    ("datadog-access-token", "datadog", r"[a-z0-9]{40}"),
    ("defined-networking-api-token", "dnkey", r"dnkey-[a-z0-9=_\-]{26}-[a-z0-9=_\-]{52}"),
    ("digitalocean-access-token", "digitalocean", r"doo_v1_[a-f0-9]{64}"),
    ("digitalocean-pat", "digitalocean", r"dop_v1_[a-f0-9]{64}"),
    ("digitalocean-refresh-token", "digitalocean", r"dor_v1_[a-f0-9]{64}"),
    ("discord-api-token", "discord", r"[a-f0-9]{64}"),
    ("discord-bot-token", "discord", r"[A-Za-z0-9_-]{23,28}\.[A-Za-z0-9_-]{6,7}\.[A-Za-z0-9_-]{27,38}"),
    ("discord-client-id", "discord", r"[0-9]{18}"),
    ("discord-client-secret", "discord", r"[a-z0-9=_\-]{32}"),
    ("doppler-api-token", "doppler", r"dp\.pt\.[a-zA-Z0-9]{43}"),
    ("droneci-access-token", "droneci", r"[a-z0-9]{32}"),
    ("dropbox-api-token", "dropbox", r"[a-z0-9]{15}"),
    ("dropbox-long-lived-api-token", "dropbox", r"[a-z0-9]{11}AAAAAAAAAA[a-z0-9\-_=]{43}"),
    ("dropbox-short-lived-api-token", "dropbox", r"sl\.[a-z0-9\-=_]{135}"),
    ("duffel-api-token", "duffel", r"duffel_(?:test|live)_[a-zA-Z0-9_\-=]{43}"),
    ("dynatrace-api-token", "dynatrace", r"dt0c01\.[a-zA-Z0-9]{24}\.[a-zA-Z0-9]{64}"),
    ("easypost-api-token", "easypost", r"EZAK[a-zA-Z0-9]{54}"),
    ("easypost-test-api-token", "easypost", r"EZTK[a-zA-Z0-9]{54}"),
    ("etsy-access-token", "etsy", r"[a-z0-9]{24}"),
    ("facebook-access-token", "facebook", r"\d{15,16}(?:\||%)[0-9a-z\-_]{27,40}"),
    ("facebook-page-access-token", "facebook", r"EAA[MC][a-zA-Z0-9]{100,120}"),
    ("facebook-secret", "facebook", r"[a-f0-9]{32}"),
    ("fastly-api-token", "fastly", r"[a-z0-9=_\-]{32}"),
    ("finicity-api-token", "finicity", r"[a-f0-9]{32}"),
    ("finicity-client-secret", "finicity", r"[a-z0-9]{20}"),
    ("finnhub-access-token", "finnhub", r"[a-z0-9]{20}"),
    ("flickr-access-token", "flickr", r"[a-z0-9]{32}"),
    ("flutterwave-encryption-key", "flutterwave", r"FLWSECK_TEST-[a-hA-H0-9]{12}"),
    ("flutterwave-public-key", "flutterwave", r"FLWPUBK_TEST-[a-hA-H0-9]{32}-X"),
    ("flutterwave-secret-key", "flutterwave", r"FLWSECK_TEST-[a-hA-H0-9]{32}-X"),
    ("flyio-access-token", "flyio", r"(?:fo1_[\w-]{43}|fm1[ar]_[a-zA-Z0-9+/]{100,120}={0,3}|fm2_[a-zA-Z0-9+/]{100,120}={0,3})"),
    ("frameio-api-token", "frameio", r"fio-u-[a-zA-Z0-9\-_=]{64}"),
    ("freemius-secret-key", "freemius", r"sk_[a-zA-Z0-9!#%&*+./:<>?@^~]{29}"),
    ("freshbooks-access-token", "freshbooks", r"[a-z0-9]{64}"),
    ("gcp-api-key", "gcp", r"AIza[\w-]{35}"),
    ("generic-api-key", "generic", r"[a-zA-Z0-9]{10,40}"),
    ("github-app-token", "github", r"(?:ghu|ghs)_[0-9a-zA-Z]{36}"),
    ("github-fine-grained-pat", "github", r"github_pat_\w{82}"),
    ("github-oauth", "github", r"gho_[0-9a-zA-Z]{36}"),
    ("github-pat", "github", r"ghp_[0-9a-zA-Z]{36}"),
    ("github-refresh-token", "github", r"ghr_[0-9a-zA-Z]{36}"),
    ("gitlab-cicd-job-token", "gitlab", r"glcbt-[0-9a-zA-Z]{1,5}_[0-9a-zA-Z_-]{20}"),
    ("gitlab-deploy-token", "gitlab", r"gldt-[0-9a-zA-Z_\-]{20}"),
    ("gitlab-feature-flag-client-token", "gitlab", r"glffct-[0-9a-zA-Z_\-]{20}"),
    ("gitlab-feed-token", "gitlab", r"glft-[0-9a-zA-Z_\-]{20}"),
    ("gitlab-incoming-mail-token", "gitlab", r"glimt-[0-9a-zA-Z_\-]{25}"),
    ("gitlab-kubernetes-agent-token", "gitlab", r"glagent-[0-9a-zA-Z_\-]{50}"),
    ("gitlab-oauth-app-secret", "gitlab", r"gloas-[0-9a-zA-Z_\-]{64}"),
    ("gitlab-pat", "gitlab", r"glpat-[\w-]{20}"),
    ("gitlab-pat-routable", "gitlab", r"glpat-[0-9a-zA-Z_-]{27,40}\.[0-9a-z]{2}[0-9a-z]{7}"),
    ("gitlab-ptt", "gitlab", r"glptt-[0-9a-f]{40}"),
    ("gitlab-rrt", "gitlab", r"GR1348941[\w-]{20}"),
    ("gitlab-runner-authentication-token", "gitlab", r"glrt-[0-9a-zA-Z_\-]{20}"),
    ("gitlab-runner-authentication-token-routable", "gitlab", r"glrt-t\d_[0-9a-zA-Z_\-]{27,40}\.[0-9a-z]{2}[0-9a-z]{7}"),
    ("gitlab-scim-token", "gitlab", r"glsoat-[0-9a-zA-Z_\-]{20}"),
    ("gitlab-session-cookie", "gitlab", r"[0-9a-z]{32}"),
    ("gitter-access-token", "gitter", r"[a-z0-9_-]{40}"),
    ("gocardless-api-token", "gocardless", r"live_[a-zA-Z0-9\-_=]{40}"),
    ("grafana-api-key", "grafana", r"eyJrIjoi[A-Za-z0-9]{70,100}={0,3}"),
    ("grafana-cloud-api-token", "grafana", r"glc_[A-Za-z0-9+/]{32,80}={0,3}"),
    ("grafana-service-account-token", "grafana", r"glsa_[A-Za-z0-9]{32}_[A-Fa-f0-9]{8}"),
    ("harness-api-key", "harness", r"(?:pat|sat)\.[a-zA-Z0-9_-]{22}\.[a-zA-Z0-9]{24}\.[a-zA-Z0-9]{20}"),
    ("hashicorp-tf-api-token", "hashicorp", r"[a-z0-9]{14}\.atlasv1\.[a-z0-9\-_=]{60,70}"),
    ("hashicorp-tf-password", "administrator_login_password", r"[a-z0-9=_\-]{8,20}"),
    ("heroku-api-key", "heroku", UUID),
    ("heroku-api-key-v2", "heroku", r"HRKU-AA[0-9a-zA-Z_-]{58}"),
    ("hubspot-api-key", "hubspot", r"[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}"),
    ("huggingface-access-token", "huggingface", r"hf_[a-zA-Z]{34}"),
    ("huggingface-organization-api-token", "huggingface", r"api_org_[a-zA-Z]{34}"),
    ("infracost-api-token", "infracost", r"ico-[a-zA-Z0-9]{32}"),
    ("intercom-api-key", "intercom", r"[a-z0-9=_\-]{60}"),
    ("intra42-client-secret", "intra42", r"s-s4t2(?:ud|af)-[abcdef0123456789]{64}"),
    ("jfrog-api-key", "jfrog", r"[a-z0-9]{73}"),
    ("jfrog-identity-token", "jfrog", r"[a-z0-9]{64}"),
    ("jwt", "jwt", r"ey[a-zA-Z0-9]{17,30}\.ey[a-zA-Z0-9/_-]{17,40}\.[a-zA-Z0-9/_-]{10,40}={0,2}"),
    ("jwt-base64", "jwt", r"ZXlKaGJHY2lPaU[a-zA-Z0-9/_+\-]{40,80}={0,2}"),
    ("kraken-access-token", "kraken", r"[a-z0-9/=_+\-]{80,90}"),
    ("kucoin-access-token", "kucoin", r"[a-f0-9]{24}"),
    ("kucoin-secret-key", "kucoin", UUID),
    ("launchdarkly-access-token", "launchdarkly", r"[a-z0-9=_\-]{40}"),
    ("linear-api-key", "linear", r"lin_api_[a-zA-Z0-9]{40}"),
    ("linear-client-secret", "linear", r"[a-f0-9]{32}"),
    ("linkedin-client-id", "linkedin", r"[a-z0-9]{14}"),
    ("linkedin-client-secret", "linkedin", r"[a-z0-9]{16}"),
    ("lob-api-key", "lob", r"(?:live|test)_[a-f0-9]{35}"),
    ("lob-pub-api-key", "lob", r"(?:test|live)_pub_[a-f0-9]{31}"),
    ("looker-client-id", "looker", r"[a-z0-9]{20}"),
    ("looker-client-secret", "looker", r"[a-z0-9]{24}"),
    ("mailchimp-api-key", "mailchimp", r"[a-f0-9]{32}-us\d\d"),
    ("mailgun-private-api-token", "mailgun", r"key-[a-f0-9]{32}"),
    ("mailgun-pub-key", "mailgun", r"pubkey-[a-f0-9]{32}"),
    ("mailgun-signing-key", "mailgun", r"[a-h0-9]{32}-[a-h0-9]{8}-[a-h0-9]{8}"),
    ("mapbox-api-token", "mapbox", r"pk\.[a-z0-9]{60}\.[a-z0-9]{22}"),
    ("mattermost-access-token", "mattermost", r"[a-z0-9]{26}"),
    ("maxmind-license-key", "maxmind", r"[A-Za-z0-9]{6}_[A-Za-z0-9]{29}_mmk"),
    ("messagebird-api-token", "messagebird", r"[a-z0-9]{25}"),
    ("messagebird-client-id", "messagebird", UUID),
    ("netlify-access-token", "netlify", r"[a-z0-9=_\-]{40,46}"),
    ("new-relic-browser-api-token", "newrelic", r"NRJS-[a-f0-9]{19}"),
    ("new-relic-insert-key", "newrelic", r"NRII-[a-z0-9-]{32}"),
    ("new-relic-user-api-id", "newrelic", r"[a-z0-9]{64}"),
    ("new-relic-user-api-key", "newrelic", r"NRAK-[a-z0-9]{27}"),
    ("notion-api-token", "notion", r"ntn_[0-9]{11}[A-Za-z0-9]{32}[A-Za-z0-9]{3}"),
    ("npm-access-token", "npm", r"npm_[a-zA-Z0-9]{36}"),
    ("nytimes-access-token", "nytimes", r"[a-z0-9=_\-]{32}"),
    ("octopus-deploy-api-key", "octopus", r"API-[A-Z0-9]{26}"),
    ("okta-access-token", "okta", r"00[\w=\-]{40}"),
    ("openai-api-key", "openai", r"sk-(?:proj|svcacct|admin)-[A-Za-z0-9_-]{58}T3BlbkFJ[A-Za-z0-9_-]{58}"),
    ("openshift-user-token", "openshift", r"sha256~[\w-]{43}"),
    ("perplexity-api-key", "perplexity", r"pplx-[a-zA-Z0-9]{48}"),
    ("plaid-api-token", "plaid", r"access-(?:sandbox|development|production)-" + UUID),
    ("plaid-client-id", "plaid", r"[a-z0-9]{24}"),
    ("plaid-secret-key", "plaid", r"[a-z0-9]{30}"),
    ("planetscale-api-token", "planetscale", r"pscale_tkn_[\w=.-]{32,64}"),
    ("planetscale-oauth-token", "planetscale", r"pscale_oauth_[\w=.-]{32,64}"),
    ("planetscale-password", "planetscale", r"pscale_pw_[\w=.-]{32,64}"),
    ("postman-api-token", "postman", r"PMAK-[a-fA-F0-9]{24}-[a-fA-F0-9]{34}"),
    ("prefect-api-token", "prefect", r"pnu_[a-zA-Z0-9]{36}"),
    ("privateai-api-token", "privateai", r"[a-z0-9]{32}"),
    ("pulumi-api-token", "pulumi", r"pul-[a-f0-9]{40}"),
    ("pypi-upload-token", "pypi", r"pypi-AgEIcHlwaS5vcmc[\w-]{50,80}"),
    ("rapidapi-access-token", "rapidapi", r"[a-z0-9_-]{50}"),
    ("readme-api-token", "readme", r"rdme_[a-z0-9]{70}"),
    ("rubygems-api-token", "rubygems", r"rubygems_[a-f0-9]{48}"),
    ("scalingo-api-token", "scalingo", r"tk-us-[\w-]{48}"),
    ("sendbird-access-id", "sendbird", UUID),
    ("sendbird-access-token", "sendbird", r"[a-f0-9]{40}"),
    ("sendgrid-api-token", "sendgrid", r"SG\.[a-zA-Z0-9=_\-.]{66}"),
    ("sendinblue-api-token", "sendinblue", r"xkeysib-[a-f0-9]{64}-[a-zA-Z0-9]{16}"),
    ("sentry-access-token", "sentry", r"[a-f0-9]{64}"),
    ("sentry-org-token", "sentry", r"sntrys_eyJpYXQiO[a-zA-Z0-9+/]{10,60}LCJyZWdpb25fdXJs[a-zA-Z0-9+/]{10,60}_[a-zA-Z0-9+/]{43}"),
    ("sentry-user-token", "sentry", r"sntryu_[a-f0-9]{64}"),
    ("settlemint-application-access-token", "settlemint", r"sm_aat_[a-zA-Z0-9]{16}"),
    ("settlemint-personal-access-token", "settlemint", r"sm_pat_[a-zA-Z0-9]{16}"),
    ("settlemint-service-access-token", "settlemint", r"sm_sat_[a-zA-Z0-9]{16}"),
    ("shippo-api-token", "shippo", r"shippo_(?:live|test)_[a-fA-F0-9]{40}"),
    ("shopify-access-token", "shopify", r"shpat_[a-fA-F0-9]{32}"),
    ("shopify-custom-access-token", "shopify", r"shpca_[a-fA-F0-9]{32}"),
    ("shopify-private-app-access-token", "shopify", r"shppa_[a-fA-F0-9]{32}"),
    ("shopify-shared-secret", "shopify", r"shpss_[a-fA-F0-9]{32}"),
    ("sidekiq-secret", "BUNDLE_ENTERPRISE__CONTRIBSYS__COM", r"[a-f0-9]{8}:[a-f0-9]{8}"),
    ("slack-app-token", "slack", r"xapp-\d-[A-Z0-9]{8,12}-\d{10,13}-[a-z0-9]{20,64}"),
    ("slack-bot-token", "slack", r"xoxb-[0-9]{10,13}-[0-9]{10,13}[a-zA-Z0-9-]{24}"),
    ("slack-config-access-token", "slack", r"xoxe\.xox[bp]-\d-[A-Z0-9]{163,166}"),
    ("slack-config-refresh-token", "slack", r"xoxe-\d-[A-Z0-9]{146}"),
    ("slack-legacy-bot-token", "slack", r"xoxb-[0-9]{8,14}-[a-zA-Z0-9]{18,26}"),
    ("slack-legacy-token", "slack", r"xox[os]-\d{5,10}-\d{5,10}-\d{5,10}-[a-fA-F\d]{10,32}"),
    ("slack-legacy-workspace-token", "slack", r"xox[ar]-(?:\d-)?[0-9a-zA-Z]{8,48}"),
    ("slack-user-token", "slack", r"xox[pe](?:-[0-9]{10,13}){3}-[a-zA-Z0-9-]{28,34}"),
    ("slack-webhook-url", "slack", r"https://hooks\.slack\.com/(?:services|workflows|triggers)/[A-Za-z0-9+/]{43,56}"),
    ("snyk-api-token", "snyk", UUID),
    ("sonar-api-token", "sonar", r"(?:squ_|sqp_|sqa_)?[a-z0-9=_\-]{40}"),
    ("sourcegraph-access-token", "sourcegraph", r"sgp_(?:[a-fA-F0-9]{16}|local)_[a-fA-F0-9]{40}"),
    ("square-access-token", "square", r"(?:EAAA|sq0atp-)[\w-]{22,60}"),
    ("squarespace-access-token", "squarespace", UUID),
    ("stripe-access-token", "stripe", r"(?:sk|rk)_(?:test|live|prod)_[a-zA-Z0-9]{10,99}"),
    ("sumologic-access-id", "sumo", r"su[a-zA-Z0-9]{12}"),
    ("sumologic-access-token", "sumo", r"[a-z0-9]{64}"),
    ("telegram-bot-api-token", "telegram", r"[0-9]{5,16}:A[a-z0-9_\-]{34}"),
    ("travisci-access-token", "travis", r"[a-z0-9]{22}"),
    ("twilio-api-key", "twilio", r"SK[0-9a-fA-F]{32}"),
    ("twitch-api-token", "twitch", r"[a-z0-9]{30}"),
    ("twitter-access-secret", "twitter", r"[a-z0-9]{45}"),
    ("twitter-access-token", "twitter", r"[0-9]{15,25}-[a-zA-Z0-9]{20,40}"),
    ("twitter-api-key", "twitter", r"[a-z0-9]{25}"),
    ("twitter-api-secret", "twitter", r"[a-z0-9]{50}"),
    ("twitter-bearer-token", "twitter", r"A{22}[a-zA-Z0-9%]{80,100}"),
    ("typeform-api-token", "typeform", r"tfp_[a-z0-9\-_.=]{59}"),
    ("vault-batch-token", "vault", r"hvb\.[\w-]{138,160}"),
    ("vault-service-token", "vault", r"hvs\.[\w-]{90,120}"),
    ("yandex-access-token", "yandex", r"t1\.[A-Z0-9a-z_-]{10,40}={0,2}\.[A-Z0-9a-z_-]{86}={0,2}"),
    ("yandex-api-key", "yandex", r"AQVN[A-Za-z0-9_\-]{35,38}"),
    ("yandex-aws-access-token", "yandex", r"YC[a-zA-Z0-9_\-]{38}"),
    ("zendesk-secret-key", "zendesk", r"[a-z0-9]{40}"),
]

# Rules whose secret gitleaks finds only after the vendor's name ("adafruit_key = …"): their
# secrets look like any other random text and are tried only in the named sample lines.
NAMED = {
    "adafruit-api-key", "adobe-client-id", "airtable-api-key", "algolia-api-key", "alibaba-secret-key",
    "asana-client-id", "asana-client-secret", "atlassian-api-token", "beamer-api-token", "bitbucket-client-id",
    "bitbucket-client-secret", "bittrex-access-key", "bittrex-secret-key", "cisco-meraki-api-key",
    "cloudflare-api-key", "cloudflare-global-api-key", "codecov-access-token", "cohere-api-token",
    "coinbase-access-token", "confluent-access-token", "confluent-secret-key", "contentful-delivery-api-token",
    "datadog-access-token", "defined-networking-api-token", "discord-api-token", "discord-client-id",
    "discord-client-secret", "droneci-access-token", "dropbox-api-token", "dropbox-long-lived-api-token",
    "dropbox-short-lived-api-token", "etsy-access-token", "facebook-secret", "fastly-api-token",
    "finicity-api-token", "finicity-client-secret", "finnhub-access-token", "flickr-access-token",
    "freemius-secret-key", "freshbooks-access-token", "generic-api-key", "gitlab-session-cookie",
    "gitter-access-token", "gocardless-api-token", "hashicorp-tf-password", "heroku-api-key", "hubspot-api-key",
    "intercom-api-key", "jfrog-api-key", "jfrog-identity-token", "kraken-access-token", "kucoin-access-token",
    "kucoin-secret-key", "launchdarkly-access-token", "linear-client-secret", "linkedin-client-id",
    "linkedin-client-secret", "lob-api-key", "lob-pub-api-key", "looker-client-id", "looker-client-secret",
    "mailchimp-api-key", "mailgun-private-api-token", "mailgun-pub-key", "mailgun-signing-key", "mapbox-api-token",
    "mattermost-access-token", "messagebird-api-token", "messagebird-client-id", "netlify-access-token",
    "new-relic-browser-api-token", "new-relic-insert-key", "new-relic-user-api-id", "new-relic-user-api-key",
    "nytimes-access-token", "okta-access-token", "plaid-api-token", "plaid-client-id", "plaid-secret-key",
    "privateai-api-token", "rapidapi-access-token", "sendbird-access-id", "sendbird-access-token",
    "sentry-access-token", "sidekiq-secret", "snyk-api-token", "sonar-api-token", "squarespace-access-token",
    "sumologic-access-id", "sumologic-access-token", "telegram-bot-api-token", "travisci-access-token",
    "twitch-api-token", "twitter-access-secret", "twitter-access-token", "twitter-api-key", "twitter-api-secret",
    "twitter-bearer-token", "typeform-api-token", "yandex-access-token", "yandex-api-key",
    "yandex-aws-access-token", "zendesk-secret-key",
}

PRINTABLE = [c for c in string.ascii_letters + string.digits + "-_.+/=~"]


def chars_of(items):
    out, negate = [], False
    for op, av in items:
        if op is C.NEGATE:
            negate = True
        elif op is C.LITERAL:
            out.append(chr(av))
        elif op is C.RANGE:
            out.extend(chr(c) for c in range(av[0], av[1] + 1))
        elif op is C.CATEGORY:
            if av is C.CATEGORY_DIGIT:
                out.extend(string.digits)
            elif av is C.CATEGORY_WORD:
                out.extend(string.ascii_letters + string.digits + "_")
    if negate:
        out = [c for c in PRINTABLE if c not in out]
    return out


def draw(tree, rng):
    out = []
    for op, av in tree:
        if op is C.LITERAL:
            out.append(chr(av))
        elif op is C.IN:
            out.append(rng.choice(chars_of(av)))
        elif op is C.CATEGORY:
            out.append(rng.choice(chars_of([(op, av)])))
        elif op in (C.MAX_REPEAT, C.MIN_REPEAT):
            low, high, sub = av
            high = min(high, low + 8) if high != C.MAXREPEAT else low + 8
            for _ in range(rng.randint(low, high)):
                out.append(draw(sub, rng))
        elif op is C.SUBPATTERN:
            out.append(draw(av[3], rng))
        elif op is C.BRANCH:
            out.append(draw(rng.choice(av[1]), rng))
        elif op is C.AT:
            pass
        else:
            raise ValueError(f"unsupported {op}")
    return "".join(out)


def main():
    rng = random.Random(36)
    print(__doc__.strip().replace("\n", "\n# ").join(["# ", ""]))
    print("# rule id\tvendor word\tsecret\tbare (recognisable alone) or named (only after its vendor's name)")
    for rule, word, pattern in RULES:
        tree = sre.parse(pattern)
        for _ in range(100):
            secret = draw(tree, rng)
            # A secret that happens to hold a sample line's own quote or a blank would not be one
            # a scanner reports; draw again.
            if re.fullmatch(pattern, secret) and not re.search(r"[\s'\"`\\]", secret):
                break
        else:
            sys.exit(f"{rule}: no secret drawn")
        print(f"{rule}\t{word}\t{secret}\t{'named' if rule in NAMED else 'bare'}")


main()
