#version 330 core
// One directional light and one point light (with distance attenuation), Phong shading; the
// material's diffuse and specular colours come from two maps. Everything is in view space.
in vec3 v_position;
in vec3 v_normal;
in vec2 v_texcoord;

uniform sampler2D u_diffuseMap;
uniform sampler2D u_specularMap;
uniform vec3 u_viewPosition;
uniform float u_shininess;

uniform vec3 u_pointLightPosition;
uniform float u_pointLightConstant;
uniform float u_pointLightLinear;
uniform float u_pointLightQuadratic;
uniform vec3 u_pointLightAmbient;
uniform vec3 u_pointLightDiffuse;
uniform vec3 u_pointLightSpecular;

uniform vec3 u_directionalLightDirection;
uniform vec3 u_directionalLightAmbient;
uniform vec3 u_directionalLightDiffuse;
uniform vec3 u_directionalLightSpecular;

out vec4 fragColor;

vec3 Shade(vec3 toLight, vec3 ambient, vec3 diffuse, vec3 specular, vec3 normal, vec3 toViewer, vec3 albedo,
           vec3 shine)
{
    float lambert = max(dot(normal, toLight), 0.0);
    float highlight = pow(max(dot(toViewer, reflect(-toLight, normal)), 0.0), max(u_shininess, 1.0));
    return ambient * albedo + diffuse * lambert * albedo + specular * highlight * shine;
}

void main()
{
    vec3 normal = normalize(v_normal);
    vec3 toViewer = normalize(u_viewPosition - v_position);
    vec3 albedo = texture(u_diffuseMap, v_texcoord).rgb;
    vec3 shine = texture(u_specularMap, v_texcoord).rgb;

    vec3 color = Shade(normalize(-u_directionalLightDirection), u_directionalLightAmbient, u_directionalLightDiffuse,
                       u_directionalLightSpecular, normal, toViewer, albedo, shine);

    vec3 toPoint = u_pointLightPosition - v_position;
    float distance = length(toPoint);
    float attenuation = 1.0 / max(u_pointLightConstant + u_pointLightLinear * distance +
                                      u_pointLightQuadratic * distance * distance, 0.0001);
    color += attenuation * Shade(normalize(toPoint), u_pointLightAmbient, u_pointLightDiffuse, u_pointLightSpecular,
                                 normal, toViewer, albedo, shine);

    fragColor = vec4(color, 1.0);
}
